/*
 * Decodes standard base64, four characters at a time, into a buffer of *pcbOut bytes and writes
 * back the number of bytes stored. It returns 1 only when all cch characters were used. An invalid
 * character, a misplaced '=' or a short unpadded tail stops decoding with 0, and the bytes already
 * stored are kept.
 */
#include "vexa/str.h"
#include "vexa_private.h"

namespace {

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;  // "=" included
}

class Output {
public:
    Output(unsigned char* bytes, size_t capacity) : bytes_(bytes), capacity_(capacity) {}
    // Bytes past the capacity are dropped; decoding goes on.
    void Emit(int value) {
        // written never exceeds the capacity, so *pcbOut reports the bytes stored, not the bytes
        // the input would need.
        if (written_ < capacity_) bytes_[written_++] = static_cast<unsigned char>(value);
    }
    size_t written() const { return written_; }

private:
    unsigned char* bytes_;
    size_t capacity_;
    size_t written_ = 0;
};

}  // namespace

extern "C" int VLIBBase64Decode(const char *sz, size_t cch, unsigned char *pbOut, size_t *pcbOut) {
    if (!sz || !pcbOut || (!pbOut && *pcbOut > 0)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return 0;
    }
    Output out(pbOut, *pcbOut);
    size_t i = 0;
    // Each pass reads one group of up to four characters, and '=' is accepted only in a group made
    // of exactly the last four characters. Example: "QQ==" gives sextets 16 and 16, emits
    // (16<<2)|(16>>4) = 65, accepts both '=', ends with i == 4 and returns 1.
    while (cch - i > 1) {
        const size_t left = cch - i;
        const int a = Sextet(sz[i]);
        const int b = Sextet(sz[i + 1]);
        if (a < 0 || b < 0) break;
        out.Emit((a << 2) | (b >> 4));
        // An unpadded final group of two or three characters still yields its one or two bytes,
        // but i is not advanced, so the call returns 0.
        if (left == 2) break;
        if (sz[i + 2] == '=') {
            if (left != 4 || sz[i + 3] != '=') break;
            i += 4;
            continue;
        }
        const int c = Sextet(sz[i + 2]);
        if (c < 0) break;
        out.Emit(((b & 0x0F) << 4) | (c >> 2));
        if (left == 3) break;
        if (sz[i + 3] == '=') {
            if (left != 4) break;
            i += 4;
            continue;
        }
        const int d = Sextet(sz[i + 3]);
        if (d < 0) break;
        out.Emit(((c & 0x03) << 6) | d);
        i += 4;
    }
    *pcbOut = out.written();
    // An empty input returns 1, with *pcbOut set to 0.
    return i == cch ? 1 : 0;
}
