/*
 * BinaryWriter appends fixed-width little-endian fields to a byte array the caller owns, and
 * BinaryReader walks a referenced array from an offset. Every read goes through take, which checks
 * the bytes that remain and latches the failed state, so each later read returns zero, false or an
 * empty text and leaves the position where the failure happened. Both classes keep a reference, so
 * the array must outlive them.
 */
#include "storage/BinaryStream.h"

#include "storage/TextLines.h"

#include <QtEndian>
#include <cstring>

namespace vp {

void BinaryWriter::int32(int64_t value) {
    uint32(value);
}

void BinaryWriter::uint32(int64_t value) {
    char bytes[4];
    // Masking to the low 32 bits means -1 and 4294967295 write the same four bytes FF FF FF FF;
    // int32 goes through here too, so the sign matters only when the field is read back.
    qToLittleEndian(static_cast<quint32>(static_cast<uint64_t>(value) & 0xFFFFFFFFu), bytes);
    out_.append(bytes, 4);
}

void BinaryWriter::float64(double value) {
    quint64 bits;
    // The double's bit pattern is copied as it is, so a NaN or an infinity is stored bit for bit.
    std::memcpy(&bits, &value, sizeof bits);
    char bytes[8];
    qToLittleEndian(bits, bytes);
    out_.append(bytes, 8);
}

void BinaryWriter::boolean(bool value) {
    out_.append(value ? '\x01' : '\x00');
}

QByteArray BinaryWriter::storedBytes(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= 255)
        return bytes;
    // Byte 255 is the first byte dropped. If it is a continuation byte, its character began before
    // it and is dropped whole: 254 ASCII bytes followed by a two-byte character cut at 254.
    qsizetype cut = 255;
    // Step back over continuation bytes (10xxxxxx) so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

void BinaryWriter::string(const QString& text) {
    const QByteArray bytes = storedBytes(text);
    // The length always fits one byte, because storedBytes returns at most 255 bytes.
    out_.append(static_cast<char>(bytes.size()));
    out_.append(bytes);
}

void BinaryWriter::reservedWords(int count) {
    out_.append(QByteArray(4 * count, '\0'));
}

const char* BinaryReader::take(qsizetype bytes) {
    // Comparing against the bytes that remain, rather than adding to pos_, cannot overflow. A
    // negative request fails as well.
    if (!ok_ || bytes < 0 || in_.size() - pos_ < bytes) {
        ok_ = false;
        return nullptr;
    }
    const char* at = in_.constData() + pos_;
    pos_ += bytes;
    return at;
}

int64_t BinaryReader::int32() {
    const char* at = take(4);
    return at ? static_cast<int64_t>(qFromLittleEndian<qint32>(at)) : 0;
}

int64_t BinaryReader::uint32() {
    const char* at = take(4);
    return at ? static_cast<int64_t>(qFromLittleEndian<quint32>(at)) : 0;
}

double BinaryReader::float64() {
    const char* at = take(8);
    if (!at)
        return 0.0;
    const quint64 bits = qFromLittleEndian<quint64>(at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool BinaryReader::boolean() {
    const char* at = take(1);
    return at && *at != 0;
}

QString BinaryReader::string() {
    const char* lengthByte = take(1);
    if (!lengthByte)
        return QString();
    // The cast to unsigned char lets a length byte above 127 count as up to 255 instead of a
    // negative number.
    const qsizetype length = static_cast<unsigned char>(*lengthByte);
    const char* at = take(length);
    return at ? Utf8Text(QByteArrayView(at, length)) : QString();
}

void BinaryReader::skip(qsizetype bytes) {
    take(bytes);
}

} // namespace vp
