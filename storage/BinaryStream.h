#pragma once
// Field-by-field little-endian encoding of the binary settings files: Int32, UInt32, Double,
// Boolean (0/1 written, any non-zero byte reads true) and String (one length byte, then UTF-8
// bytes, cut to 255 bytes on a character boundary). Reads are bounds-checked: once a read runs
// past the end, the reader is marked failed and every read yields zero, false or "".

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace vp {

class BinaryWriter {
public:
    explicit BinaryWriter(QByteArray& out) : out_(out) {}
    void int32(int64_t value);  // low 32 bits
    void uint32(int64_t value); // low 32 bits
    void float64(double value);
    void boolean(bool value);
    void string(const QString& text);
    void reservedWords(int count);

    // The UTF-8 bytes a string field stores: at most 255, never a split character.
    static QByteArray storedBytes(const QString& text);

private:
    QByteArray& out_;
};

class BinaryReader {
public:
    explicit BinaryReader(const QByteArray& in, qsizetype offset = 0) : in_(in), pos_(offset) {}
    // The reader keeps a reference to the bytes: a temporary would be gone before the first read.
    explicit BinaryReader(QByteArray&& in, qsizetype offset = 0) = delete;
    int64_t int32();  // sign-extended
    int64_t uint32(); // zero-extended
    double float64();
    bool boolean();
    QString string();
    void skip(qsizetype bytes);

    bool ok() const { return ok_; }
    qsizetype position() const { return pos_; }

private:
    const char* take(qsizetype bytes);
    const QByteArray& in_;
    qsizetype pos_;
    bool ok_ = true;
};

} // namespace vp
