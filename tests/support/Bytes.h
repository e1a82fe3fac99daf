#pragma once
// Byte strings written out in tests: bytes({0x82, 0x7E, ...}).

#include <QByteArray>
#include <initializer_list>

namespace vp::test {

inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

} // namespace vp::test
