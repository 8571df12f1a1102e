// Writes valid packets and deltas as fuzzing seeds: seed_writer <packet dir> <delta dir>.
#include "platform/data/client_dataset.h"

#include <fstream>
#include <iostream>

using namespace platform;

namespace {
// One field of each type. The order matters: the row builder and the delta rows in main address
// the values by position, as text, float, integer and date.
FieldDefs fields() {
    FieldDefs f(4);
    f[0] = {"CDFILIAL", FieldType::Text, 4, "Filial", false, false, "DBVELMORA.INVOICE.CDFILIAL"};
    f[1] = {"VRTOTAL", FieldType::Float, 0, "", true, false, ""};
    f[2] = {"QTD", FieldType::Integer, 0, "", false, true, ""};
    f[3] = {"DTINVOICE", FieldType::Date, 0, "Data Emissão", false, false, ""};
    return f;
}

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "uso: seed_writer <pasta de pacotes> <pasta de deltas>\n";
        return 2;
    }
    const std::string packets = argv[1], deltas = argv[2];
    write(packets + "/empty", Packet().encode());
    write(packets + "/no_rows", Packet(fields()).encode());
    PacketBuilder b(fields());
    for (int i = 0; i < 5; ++i) {
        b.addRow();
        if (i == 2) continue;  // a row of nulls
        b.setText(0, i % 2 ? "São" : "0001");
        b.setFloat(1, i * 1.25);
        b.setInteger(2, -i);
        b.setDate(3, Date{19000 + i});
    }
    write(packets + "/rows", std::move(b).encode());

    Delta d;
    d.fields = fields();
    d.rows.push_back({ChangeKind::Insert, {}, {std::string("0002"), 1.5, std::int64_t(3), Date{1}}});
    d.rows.push_back({ChangeKind::Modify,
                      {std::string("0001"), std::monostate{}, std::int64_t(1), Date{2}},
                      {std::string("ação"), 2.0, std::int64_t(1), std::monostate{}}});
    d.rows.push_back({ChangeKind::Delete, {std::string(""), 0.0, std::int64_t(0), Date{0}}, {}});
    write(deltas + "/changes", d.encode());
    Delta none;
    none.fields = fields();
    write(deltas + "/no_rows", none.encode());
    return 0;
}
