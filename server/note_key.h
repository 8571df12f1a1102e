#pragma once
// A fiscal note's key (branch, series, number) in statements over NOTAFISCAL and the
// tables keyed like it.

#include "server/storage/database.h"

namespace server {

inline constexpr const char* kWhereNote = " WHERE CDFILIAL = ? AND CDSERIE = ? AND NRNOTAFISCAL = ?";

// Binds the key to `first` and the two places after it; any note type with branch, series
// and number.
template <class Note>
void bindNoteKey(Statement& st, int first, const Note& n) {
    st.bindText(first, n.branch);
    st.bindText(first + 1, n.series);
    st.bindText(first + 2, n.number);
}

}  // namespace server
