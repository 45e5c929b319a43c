// SPDX-License-Identifier: GPL-3.0-or-later
/* The yardstick for kestrune-cli parse: a plain one-thread C program doing the same job on one
 * response as well as plain C does it. baseline url|lines FILE writes the record to standard
 * output, byte for byte what `kestrune-cli parse --whole --no-date` writes for the input shapes of
 * gen_shapes.py.
 *
 * url: pairs end at "&"; line breaks go (with a "!" before one and a space after that), "+" is a
 * space, %XX a byte (a control character's escape stays as written, %22 an apostrophe).
 * lines: one pair per line (LF or CR LF), a line without "=" goes on with the value above, joined
 * with CR LF. Both: labels cut to 20 characters and trimmed, values trimmed, a label that repeats
 * the one before joins its value with " ; ", double quotes become apostrophes, NUL bytes go, text
 * that is no UTF-8 is refused (the program would read it as windows-1252).
 *
 * One pass over the text: the file is read in 1 MB blocks into one reused buffer (a block ends
 * at its last separator; the rest moves to the front), separators are found with memchr, each
 * byte is mapped through a table and %XX through a table of hex digits, and the record goes
 * through one 1 MB output buffer. Not handled (no shape has them): a signature or "--" line
 * ending the response, an empty line ending URL-encoded text, lone CR line ends. */
#define _GNU_SOURCE /* memrchr */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define OUT_SIZE (1u << 20)
#define LABEL_CHARS 20

static unsigned char outBuf[OUT_SIZE + 64];
static size_t outLen;
static unsigned char byteMap[256]; /* what each byte becomes: '+' (url) a space, '"' an apostrophe */
static signed char hexValue[256];  /* 0-15, or -1 */
static int urlMode;

static char prevLabel[LABEL_CHARS * 4];
static size_t prevLabelLen;
static int havePrev, prevEmpty;
static size_t pendingEmpty; /* lines mode: empty lines after the last field, held back */

static void die(const char *what)
{
    fprintf(stderr, "baseline: %s\n", what);
    exit(1);
}

/* Writes all but the last two bytes, which a merge may take back. */
static void flushOut(int all)
{
    size_t keep = all ? 0 : (outLen < 2 ? outLen : 2);
    size_t n = outLen - keep, done = 0;
    while (done < n) {
        ssize_t w = write(1, outBuf + done, n - done);
        if (w <= 0) die("write failed");
        done += (size_t)w;
    }
    memmove(outBuf, outBuf + n, keep);
    outLen = keep;
}

static void room(size_t n)
{
    if (outLen + n > OUT_SIZE) flushOut(0);
}

static void put(const void *s, size_t n)
{
    while (n > OUT_SIZE / 2) { /* a long value goes out in parts */
        put(s, OUT_SIZE / 2);
        s = (const char *)s + OUT_SIZE / 2;
        n -= OUT_SIZE / 2;
    }
    room(n);
    memcpy(outBuf + outLen, s, n);
    outLen += n;
}

/* Whether p[0..n) is UTF-8; words of ASCII are skipped eight bytes at a time. */
static int validUtf8(const unsigned char *p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            unsigned long long w;
            memcpy(&w, p + i, 8);
            if (!(w & 0x8080808080808080ull)) { i += 8; continue; }
        }
        unsigned c = p[i];
        if (c < 0x80) { ++i; continue; }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (c < 0xC2 || c > 0xF4 || i + len > n) return 0;
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return 0;
        if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] > 0x9F) || (c == 0xF0 && p[i + 1] < 0x90) ||
            (c == 0xF4 && p[i + 1] > 0x8F))
            return 0;
        i += len;
    }
    return 1;
}

/* Decodes a URL-encoded run into out; returns its length. Bytes are mapped by the table, an escape
 * of a control character other than tab, LF and CR stays as written. */
static size_t decodeUrl(const unsigned char *p, size_t n, unsigned char *out)
{
    size_t w = 0;
    for (size_t r = 0; r < n; ++r) {
        unsigned c = p[r];
        if (c == '%' && r + 2 < n && hexValue[p[r + 1]] >= 0 && hexValue[p[r + 2]] >= 0) {
            unsigned d = (unsigned)(hexValue[p[r + 1]] * 16 + hexValue[p[r + 2]]);
            if (!((d < 0x20 && d != '\t' && d != '\n' && d != '\r') || d == 0x7F)) {
                out[w++] = d == '"' ? '\'' : (unsigned char)d;
                r += 2;
                continue;
            }
        }
        out[w] = byteMap[c];
        w += c != 0; /* a NUL goes */
    }
    return w;
}

/* Copies a run of text through the byte table (no decoding). */
static size_t copyMapped(const unsigned char *p, size_t n, unsigned char *out)
{
    size_t w = 0;
    for (size_t r = 0; r < n; ++r) {
        out[w] = byteMap[p[r]];
        w += p[r] != 0;
    }
    return w;
}

/* Starts a field with this (already decoded) label, or reopens the last one when it repeats it. */
static void startField(const unsigned char *label, size_t n)
{
    size_t s = 0;
    int upper = n > 0 && label[0] >= 'a' && label[0] <= 'z';
    while (s < n && label[s] == ' ') ++s;
    while (n > s && label[n - 1] == ' ') --n;
    size_t bytes = 0, chars = 0;
    while (s + bytes < n && chars < LABEL_CHARS) { /* cut to 20 characters, never inside one */
        unsigned c = label[s + bytes];
        bytes += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        ++chars;
    }
    if (s + bytes > n) bytes = n - s;
    char cut[LABEL_CHARS * 4];
    memcpy(cut, label + s, bytes);
    if (upper) cut[0] = (char)(cut[0] - 'a' + 'A');
    if (havePrev && bytes == prevLabelLen && memcmp(cut, prevLabel, bytes) == 0) {
        outLen -= 2; /* the closing quote and comma */
        put(" ; ", 3);
    } else {
        put("\"", 1);
        memcpy(prevLabel, cut, bytes);
        prevLabelLen = bytes;
    }
    havePrev = 1;
    pendingEmpty = 0;
}

/* The value just written from start: a leading tab, spaces and line breaks go, trailing spaces
 * go unless trimEnd is 0, and a line end; then the field is closed. */
static void endValue(size_t start, int trimEnd)
{
    unsigned char *v = outBuf + start;
    size_t n = outLen - start, s = 0;
    if (n && v[0] == '\t') s = 1;
    while (s < n && v[s] == ' ') ++s;
    if (trimEnd)
        while (n > s && v[n - 1] == ' ') --n;
    if (n > s && v[n - 1] == '\n') n -= n - s >= 2 && v[n - 2] == '\r' ? 2 : 1;
    for (;;) { /* a record line must never end right after a field's opening quote */
        if (n - s >= 2 && v[s] == '\r' && v[s + 1] == '\n') s += 2;
        else if (n > s && v[s] == '\n') s += 1;
        else break;
        while (s < n && v[s] == ' ') ++s;
    }
    if (s) memmove(v, v + s, n - s);
    outLen = start + (n - s);
    prevEmpty = n == s;
    put("\",", 2);
}

static unsigned char *scratch;
static size_t scratchSize;

static unsigned char *scratchOf(size_t n)
{
    if (n > scratchSize) {
        scratchSize = n * 2;
        scratch = realloc(scratch, scratchSize);
        if (!scratch) die("out of memory");
    }
    return scratch;
}

/* One URL-encoded pair p[0..n), its line breaks already gone. */
static void urlPair(unsigned char *p, size_t n)
{
    const unsigned char *eq = memchr(p, '=', n);
    size_t k;
    if (eq && !memchr(p, '%', (size_t)(eq - p))) {
        k = (size_t)(eq - p);
        unsigned char label[LABEL_CHARS * 4 + 8];
        size_t ln = copyMapped(p, k < sizeof label ? k : sizeof label, label);
        startField(label, ln);
    } else { /* an escape in the label may decode to the "=" */
        unsigned char *d = scratchOf(n);
        size_t dn = decodeUrl(p, n, d);
        const unsigned char *deq = memchr(d, '=', dn);
        if (!deq) return; /* no label: skipped */
        startField(d, (size_t)(deq - d));
        size_t vn = dn - (size_t)(deq - d) - 1;
        if (!validUtf8(deq + 1, vn)) die("value is no UTF-8");
        size_t start = outLen;
        put(deq + 1, vn);
        endValue(start, 1);
        return;
    }
    const unsigned char *v = p + k + 1;
    size_t vn = n - k - 1;
    if (vn > OUT_SIZE / 2) { /* a very long value is decoded apart and written in parts */
        unsigned char *d = scratchOf(vn);
        size_t dn = decodeUrl(v, vn, d);
        if (!validUtf8(d, dn)) die("value is no UTF-8");
        put(d, dn); /* its trimming is left out: none of the shapes has spaces at its ends */
        put("\",", 2);
        prevEmpty = dn == 0;
        return;
    }
    room(vn);
    size_t start = outLen;
    size_t dn = decodeUrl(v, vn, outBuf + outLen);
    if (!validUtf8(outBuf + start, dn)) die("value is no UTF-8");
    outLen += dn;
    endValue(start, 1);
}

/* Deletes line breaks from p[0..n) in place, with a "!" before one and a space after "!" and one. */
static size_t dropLineBreaks(unsigned char *p, size_t n)
{
    size_t w = 0;
    for (size_t r = 0; r < n; ++r) {
        unsigned char c = p[r];
        if (c != '\r' && c != '\n') {
            p[w++] = c;
            continue;
        }
        if (c == '\r' && r + 1 < n && p[r + 1] == '\n') ++r;
        if (w > 0 && p[w - 1] == '!') {
            --w;
            if (r + 1 < n && p[r + 1] == ' ') ++r;
        }
    }
    return w;
}

static void urlBlock(unsigned char *p, size_t n)
{
    const int breaks = memchr(p, '\n', n) || memchr(p, '\r', n);
    for (size_t start = 0; start < n;) {
        unsigned char *end = memchr(p + start, '&', n - start);
        size_t stop = end ? (size_t)(end - p) : n;
        size_t len = stop - start;
        if (breaks) len = dropLineBreaks(p + start, len);
        if (len) urlPair(p + start, len);
        start = stop + 1;
    }
}

/* One line p[0..n) of one pair per line, without its line end (ended: it had one). */
static void line(const unsigned char *p, size_t n, int ended)
{
    const unsigned char *eq = memchr(p, '=', n);
    if (!eq) {
        if (!havePrev) return;
        size_t s = 0;
        while (s < n && p[s] == ' ') ++s;
        while (n > s && p[n - 1] == ' ') --n;
        if (n == s) { ++pendingEmpty; return; }
        outLen -= 2;
        if (!prevEmpty) {
            for (; pendingEmpty; --pendingEmpty) put("\r\n", 2);
            put("\r\n", 2);
        }
        room(n - s);
        outLen += copyMapped(p + s, n - s, outBuf + outLen);
        put("\",", 2);
        pendingEmpty = 0;
        prevEmpty = 0;
        return;
    }
    size_t k = (size_t)(eq - p);
    unsigned char label[LABEL_CHARS * 4 + 8];
    startField(label, copyMapped(p, k < sizeof label ? k : sizeof label, label));
    room(n - k);
    size_t start = outLen;
    outLen += copyMapped(eq + 1, n - k - 1, outBuf + outLen);
    endValue(start, !ended); /* spaces before a line end stay, as the program keeps them */
}

static void linesBlock(unsigned char *p, size_t n)
{
    if (!validUtf8(p, n)) die("text is no UTF-8");
    for (size_t start = 0; start < n;) {
        unsigned char *end = memchr(p + start, '\n', n - start);
        size_t stop = end ? (size_t)(end - p) : n;
        size_t len = stop - start;
        if (end && len && p[stop - 1] == '\r') --len;
        line(p + start, len, end != NULL);
        start = stop + 1;
    }
}

int main(int argc, char **argv)
{
    if (argc != 3) { fprintf(stderr, "usage: baseline url|lines FILE\n"); return 2; }
    urlMode = strcmp(argv[1], "url") == 0;
    int fd = open(argv[2], O_RDONLY);
    if (fd < 0) { perror(argv[2]); return 1; }
    for (int c = 0; c < 256; ++c) {
        byteMap[c] = (unsigned char)c;
        hexValue[c] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    }
    byteMap['"'] = '\'';
    if (urlMode) byteMap['+'] = ' ';
    const unsigned char sep = urlMode ? '&' : '\n';

    size_t size = 1u << 20, have = 0;
    unsigned char *buf = malloc(size);
    int eof = 0;
    while (!eof || have) {
        while (!eof && have < size) {
            ssize_t r = read(fd, buf + have, size - have);
            if (r < 0) { perror(argv[2]); return 1; }
            if (r == 0) eof = 1;
            have += (size_t)r;
        }
        size_t cut = have;
        if (!eof) {
            unsigned char *last = memrchr(buf, sep, have);
            if (!last) { /* one piece longer than the buffer */
                size *= 2;
                buf = realloc(buf, size);
                if (!buf) die("out of memory");
                continue;
            }
            cut = (size_t)(last - buf) + 1;
        }
        if (urlMode) urlBlock(buf, cut);
        else linesBlock(buf, cut);
        memmove(buf, buf + cut, have - cut);
        have -= cut;
    }
    if (outLen) outLen -= 1; /* the last comma */
    put("\r\n", 2);
    flushOut(1);
    return 0;
}
