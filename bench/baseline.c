/* The yardstick for kestrune-cli parse: a plain one-thread C program doing the same job on one
 * response, with nothing clever. baseline url|lines FILE writes the record to standard output.
 * url: pairs end at "&", line breaks (and a "!" before one) go, "+" is a space, %XX a byte;
 * lines: one pair per line, a line without "=" goes on with the value above. Both: labels and
 * values trimmed, a label that repeats the one before joins its value with " ; ", double quotes
 * become apostrophes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

static char *out;
static size_t outLen;

static void put(const char *s, size_t n) { memcpy(out + outLen, s, n); outLen += n; }

static int hex(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static void trim(char **s, size_t *n)
{
    while (*n && (**s == ' ' || **s == '\t')) { ++*s; --*n; }
    while (*n && ((*s)[*n - 1] == ' ' || (*s)[*n - 1] == '\t' || (*s)[*n - 1] == '\r')) --*n;
}

static char prev[64];
static size_t prevLen = (size_t)-1;

/* One label and value: a new field, or the value joined to the field before. */
static void field(char *label, size_t labelLen, char *value, size_t valueLen)
{
    trim(&label, &labelLen);
    trim(&value, &valueLen);
    if (labelLen > 20) labelLen = 20;
    for (size_t i = 0; i < valueLen; ++i)
        if (value[i] == '"') value[i] = '\'';
    if (labelLen == prevLen && memcmp(label, prev, labelLen) == 0) {
        outLen -= 2; /* reopen: drop the closing quote and comma */
        put(" ; ", 3);
    } else {
        put("\"", 1);
        memcpy(prev, label, labelLen);
        prevLen = labelLen;
    }
    put(value, valueLen);
    put("\",", 2);
}

int main(int argc, char **argv)
{
    if (argc != 3) { fprintf(stderr, "usage: baseline url|lines FILE\n"); return 2; }
    const int url = strcmp(argv[1], "url") == 0;
    int fd = open(argv[2], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) { perror(argv[2]); return 1; }
    size_t n = (size_t)st.st_size, got = 0;
    char *text = malloc(n + 1);
    out = malloc(n * 2 + 16);
    while (got < n) {
        ssize_t r = read(fd, text + got, n - got);
        if (r <= 0) { perror(argv[2]); return 1; }
        got += (size_t)r;
    }
    if (url) {
        for (size_t start = 0; start < n;) {
            char *end = memchr(text + start, '&', n - start);
            size_t stop = end ? (size_t)(end - text) : n;
            size_t joined = start; /* line breaks out first, then decoding, both in place */
            for (size_t r = start; r < stop; ++r) {
                if (text[r] == '\r' || text[r] == '\n') {
                    if (joined > start && text[joined - 1] == '!') --joined;
                    continue;
                }
                text[joined++] = text[r];
            }
            size_t w = start;
            for (size_t r = start; r < joined; ++r) {
                char c = text[r];
                if (c == '+') c = ' ';
                else if (c == '%' && r + 2 < joined && hex(text[r + 1]) >= 0 && hex(text[r + 2]) >= 0) {
                    c = (char)(hex(text[r + 1]) * 16 + hex(text[r + 2]));
                    r += 2;
                }
                text[w++] = c;
            }
            char *eq = memchr(text + start, '=', w - start);
            if (eq)
                field(text + start, (size_t)(eq - text) - start, eq + 1, w - (size_t)(eq - text) - 1);
            start = stop + 1;
        }
    } else {
        for (size_t start = 0; start < n;) {
            char *end = memchr(text + start, '\n', n - start);
            size_t stop = end ? (size_t)(end - text) : n;
            char *line = text + start;
            size_t len = stop - start;
            char *eq = memchr(line, '=', len);
            if (eq) {
                field(line, (size_t)(eq - line), eq + 1, len - (size_t)(eq - line) - 1);
            } else if (prevLen != (size_t)-1) {
                trim(&line, &len);
                if (len) {
                    for (size_t i = 0; i < len; ++i)
                        if (line[i] == '"') line[i] = '\'';
                    outLen -= 2;
                    put("\r\n", 2);
                    put(line, len);
                    put("\",", 2);
                }
            }
            start = stop + 1;
        }
    }
    if (outLen) outLen -= 1; /* the last comma */
    put("\r\n", 2);
    fwrite(out, 1, outLen, stdout);
    return 0;
}
