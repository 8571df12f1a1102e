/*
 * Stops a start on a SQLite file that is absent or empty, unless the settings allow a new store,
 * and words the error for a damaged one.
 */
#include "server/store_file.h"

#include <filesystem>

namespace server {

void refuseMissingStore(const ServerSettings& s) {
    if (s.createStore || s.demo || isPostgresLocation(s.database)) return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(s.database, ec);
    // file_size also fails on a path that exists, such as a folder; that case passes here and is
    // left to the opening of the store.
    if (ec && !std::filesystem::exists(s.database))
        throw StoreFileError("o armazenamento " + s.database +
                             " não existe; confira o caminho (database) ou, para criar um armazenamento novo, "
                             "inicie o servidor uma vez com --create-store");
    // SQLite opens a 0-byte file as a new, empty database, so lost data would otherwise go
    // unnoticed.
    if (!ec && size == 0)
        throw StoreFileError("o armazenamento " + s.database +
                             " está vazio (0 bytes): o arquivo foi truncado ou substituído; restaure a cópia de "
                             "segurança ou, para começar um armazenamento novo nesse lugar, inicie o servidor uma "
                             "vez com --create-store");
}

std::string damagedStoreMessage(const std::string& path, const DatabaseError& e) {
    return "o armazenamento " + path +
           " está danificado e não pode ser usado: restaure no lugar dele a cópia de segurança mais recente e "
           "inicie o servidor de novo (detalhe: " +
           e.what() + ")";
}

}  // namespace server
