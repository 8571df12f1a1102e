/*
 * Judges a change log by looking its rows up in the rows stored now. sendOutcome builds a
 * StoredRows index over the log and the packet, asks rowOutcome for a verdict on each change, and
 * merges the verdicts into one, stopping at the first that is undetermined or disagrees with those
 * before. Rows and values are matched through sameValue, so padding and null against blank do not
 * count as differences. The key columns must be checked with usable() before a row is looked up.
 */
#include "invoice/send_outcome.h"

#include <optional>

namespace cot {
namespace {

// Returns a view into the caller's text, so that text must outlive it. Only trailing spaces go:
// "AB  " becomes "AB", while " AB" stays as it is.
std::string_view trimmedRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Stored texts may come back padded to their width.
bool sameValue(const platform::Value& a, const platform::Value& b) {
    const auto* ta = std::get_if<std::string>(&a);
    const auto* tb = std::get_if<std::string>(&b);
    if (ta && tb) return trimmedRight(*ta) == trimmedRight(*tb);
    // Null equals null and a text of nothing but spaces, yet not a number: null against 0 is a
    // difference.
    if (platform::isNull(a) || platform::isNull(b)) {
        const bool blankA = platform::isNull(a) || (ta && trimmedRight(*ta).empty());
        const bool blankB = platform::isNull(b) || (tb && trimmedRight(*tb).empty());
        return blankA && blankB;
    }
    return a == b;
}

// Keeps references to the delta and the packet, so both must outlive it. storedOf_ runs parallel
// to the delta's fields and is negative where the packet lacks that field.
class StoredRows {
public:
    StoredRows(const platform::Delta& delta, const platform::Packet& stored, const std::vector<std::string>& keys)
        : delta_(delta), stored_(stored) {
        for (const std::string& k : keys) {
            deltaKey_.push_back(fieldOf(delta.fields, k));
            storedKey_.push_back(stored.fieldIndex(k));
        }
        for (const platform::FieldDef& f : delta.fields) storedOf_.push_back(stored.fieldIndex(f.name));
    }

    // find() casts these positions to unsigned indexes without checking them, so a missing key
    // field has to be caught here first.
    bool usable() const {
        for (std::size_t i = 0; i < deltaKey_.size(); ++i)
            if (deltaKey_[i] < 0 || storedKey_[i] < 0) return false;
        return true;
    }

    // The stored row whose key is the key of `values`.
    std::optional<std::size_t> find(const std::vector<platform::Value>& values) const {
        for (std::size_t r = 0; r < stored_.rowCount(); ++r) {
            bool same = true;
            for (std::size_t i = 0; i < deltaKey_.size() && same; ++i)
                same = sameValue(values[static_cast<std::size_t>(deltaKey_[i])],
                                 stored_.value(static_cast<std::size_t>(storedKey_[i]), r));
            if (same) return r;
        }
        return std::nullopt;
    }

    // Whether the modification changed any field the stored rows show.
    bool comparable(const platform::DeltaRow& change) const {
        for (std::size_t c = 0; c < delta_.fields.size(); ++c)
            if (storedOf_[c] >= 0 && !sameValue(change.before[c], change.after[c])) return true;
        return false;
    }

    // Whether the stored row holds `values` in every field the modification changed.
    bool holds(std::size_t row, const platform::DeltaRow& change, const std::vector<platform::Value>& values) const {
        for (std::size_t c = 0; c < delta_.fields.size(); ++c) {
            if (storedOf_[c] < 0 || sameValue(change.before[c], change.after[c])) continue;
            if (!sameValue(values[c], stored_.value(static_cast<std::size_t>(storedOf_[c]), row))) return false;
        }
        return true;
    }

private:
    static int fieldOf(const platform::FieldDefs& fields, const std::string& name) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == name) return static_cast<int>(i);
        return -1;
    }

    const platform::Delta& delta_;
    const platform::Packet& stored_;
    std::vector<int> deltaKey_, storedKey_, storedOf_;
};

// What the stored rows say of one change: applied, not applied, or neither.
SendOutcome rowOutcome(const StoredRows& rows, const platform::DeltaRow& change) {
    switch (change.kind) {
    case platform::ChangeKind::Insert: return rows.find(change.after) ? SendOutcome::Applied : SendOutcome::NotApplied;
    case platform::ChangeKind::Delete: return rows.find(change.before) ? SendOutcome::NotApplied : SendOutcome::Applied;
    case platform::ChangeKind::Modify: {
        // With no visible changed field, holds() would skip every column and return true, which
        // would pass for applied.
        if (!rows.comparable(change)) return SendOutcome::Undetermined;
        // The new key is tried before the old one, since the change may have altered the key
        // itself. For a value changed from 10 to 12, a stored 12 means applied, 10 not applied,
        // and 15 undetermined.
        const auto now = rows.find(change.after);
        if (now && rows.holds(*now, change, change.after)) return SendOutcome::Applied;
        const auto was = rows.find(change.before);
        if (was && rows.holds(*was, change, change.before)) return SendOutcome::NotApplied;
        return SendOutcome::Undetermined;
    }
    }
    return SendOutcome::Undetermined;
}

}  // namespace

SendOutcome sendOutcome(const platform::Delta& delta, const platform::Packet& stored,
                        const std::vector<std::string>& keyFields) {
    const StoredRows rows(delta, stored, keyFields);
    // Ruling out an empty log here guarantees that `all` is set when it is dereferenced at the
    // end.
    if (!rows.usable() || delta.rows.empty()) return SendOutcome::Undetermined;
    std::optional<SendOutcome> all;
    for (const platform::DeltaRow& change : delta.rows) {
        const SendOutcome one = rowOutcome(rows, change);
        if (one == SendOutcome::Undetermined || (all && *all != one)) return SendOutcome::Undetermined;
        all = one;
    }
    return *all;
}

}  // namespace cot
