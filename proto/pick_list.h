// The multi-pick list format: how a list of picked codes travels as one text (the
// filter's client and branch lists, GetInvoice's lista_clie and lista_fil).
//
// Each code is written as its length in bytes (decimal, no sign, no leading zeros), a
// ':' and the code's bytes, and codes are separated by ','. "" is the empty list;
// {"0001", "0002"} is "4:0001,4:0002"; {"a,b", ""} is "3:a,b,0:". Because the length is
// read before the code, a code may hold any byte (commas, colons, quotes) and the text
// still reads back to exactly the same codes. Qt-free; shared by the host and the server.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rdm {

class PickListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string encodePickList(const std::vector<std::string>& codes);
// Throws PickListError on any text that is not exactly a list in the format above.
std::vector<std::string> decodePickList(std::string_view text);

}  // namespace rdm
