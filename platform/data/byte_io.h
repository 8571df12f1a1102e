// Little-endian writer and bounds-checked reader for the packet and delta encodings.
#pragma once

#include "platform/data/data_export.h"

#include "platform/data/errors.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

// Turns numbers, strings and arrays into bytes in a caller's string, and takes them back out of a
// view. No type tags are written, so reads must mirror the writes in order and width. Fixed-width
// values on both sides pass through a private helper that swaps bytes on big-endian hosts. The
// writer holds only a reference to its output, which must outlive it.
class PLATFORM_DATA_EXPORT ByteWriter {
public:
    explicit ByteWriter(std::string& out) : out_(out) {}
    void u8(std::uint8_t v) { out_.push_back(char(v)); }
    void u16(std::uint16_t v) { fixed(v); }
    void u32(std::uint32_t v) { fixed(v); }
    void i32(std::int32_t v) { fixed(v); }
    void i64(std::int64_t v) { fixed(v); }
    void f64(double v) { fixed(v); }
    void raw(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
    void str(std::string_view s);  // u32 length + bytes

    // Writes the elements without their count, so the reader must learn n some other way.
    template <class T>
    void array(const T* p, std::size_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            raw(p, n * sizeof(T));
        } else {
            for (std::size_t i = 0; i < n; ++i) fixed(p[i]);
        }
    }

private:
    template <class T>
    void fixed(T v) {
        // For example, the u16 value 0x0102 is appended as the bytes 02 01 on either kind of host.
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        if constexpr (std::endian::native == std::endian::big)
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
        out_.append(b, sizeof(T));
    }
    std::string& out_;
};

// Every read checks the remaining input first and throws DataError("<what>: ...").
class PLATFORM_DATA_EXPORT ByteReader {
public:
    // The input is viewed, not copied: it must outlive the reader and the views that bytes and str
    // return.
    ByteReader(std::string_view in, std::string what) : in_(in), what_(std::move(what)) {}

    std::size_t remaining() const { return in_.size() - pos_; }
    bool atEnd() const { return pos_ == in_.size(); }
    [[noreturn]] void fail(const std::string& why) const;
    void need(std::size_t n, const char* item) const {
        // Comparing with what remains, rather than adding n to the position, keeps a huge n from
        // wrapping around.
        if (n > remaining()) fail(std::string("fim inesperado dos dados ao ler ") + item);
    }

    std::uint8_t u8(const char* item) { return fixed<std::uint8_t>(item); }
    std::uint16_t u16(const char* item) { return fixed<std::uint16_t>(item); }
    std::uint32_t u32(const char* item) { return fixed<std::uint32_t>(item); }
    std::int32_t i32(const char* item) { return fixed<std::int32_t>(item); }
    std::int64_t i64(const char* item) { return fixed<std::int64_t>(item); }
    double f64(const char* item) { return fixed<double>(item); }
    std::string_view bytes(std::size_t n, const char* item) {
        need(n, item);
        std::string_view v = in_.substr(pos_, n);
        pos_ += n;
        return v;
    }
    // If the bytes are cut short, the position has already moved past the length when this throws.
    std::string_view str(const char* item) { return bytes(u32(item), item); }

    // Reads n elements into out (resized); checks the input holds them before allocating.
    template <class V>
    void array(V& out, std::size_t n, const char* item) {
        using T = typename V::value_type;
        // Dividing avoids an overflow in n * sizeof(T): with 20 bytes left and 8-byte elements, 20
        // / 8 gives 2, so n = 3 fails.
        if (n > remaining() / sizeof(T)) fail(std::string("fim inesperado dos dados ao ler ") + item);
        out.resize(n);
        if constexpr (std::endian::native == std::endian::little) {
            if (n) std::memcpy(out.data(), in_.data() + pos_, n * sizeof(T));
            pos_ += n * sizeof(T);
        } else {
            for (std::size_t i = 0; i < n; ++i) out[i] = fixed<T>(item);
        }
    }

private:
    template <class T>
    T fixed(const char* item) {
        need(sizeof(T), item);
        char b[sizeof(T)];
        std::memcpy(b, in_.data() + pos_, sizeof(T));
        if constexpr (std::endian::native == std::endian::big)
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
        // The position moves only after the check has passed, so a failed read leaves it where it
        // was.
        pos_ += sizeof(T);
        T v;
        std::memcpy(&v, b, sizeof(T));
        return v;
    }
    std::string_view in_;
    std::size_t pos_ = 0;
    std::string what_;
};

}  // namespace platform
