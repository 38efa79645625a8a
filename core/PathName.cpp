// SPDX-License-Identifier: Apache-2.0
/// @file core/PathName.cpp
/// @brief Canonical path names, joins, parts and in-place path cleaning.
#include "core/PathName.h"

#include "core/PathKind.h"
#include "core/TextEdit.h"

#include "platform/CurrentDirectory.h"
#include "platform/PathSeparator.h"

#include <cstring>
#include <string>
#include <vector>

namespace KUtils {

namespace {

constexpr char kSep = '\\';


bool isDotDot(const char* s, int n)
{
    return n == 2 && s[0] == '.' && s[1] == '.';
}

bool beginsWithDotDot(const char* s, int n)
{
    return n >= 2 && s[0] == '.' && s[1] == '.';
}

// Start of the component that ends just before s[end] (the text behind the
// separator before it, or 0 when there is none).
int componentStart(const char* s, int end)
{
    int start = end;
    while (start > 0 && s[start - 1] != kSep) --start;
    return start;
}

// True when every byte of s[0, n) that is not a separator is a '.'.
bool onlyDotsSoFar(const char* s, int n)
{
    for (int i = 0; i < n; ++i) {
        if (s[i] != kSep && s[i] != '.') return false;
    }
    return true;
}

// Where the output goes on after the ".." at s[dots, dots + 2) when the
// component P before it is examined; `dots` when the ".." stays.
// P ends at the separator s[dots - 1].
int afterDotDot(const char* s, int dots)
{
    const int pEnd = dots - 1;
    const int pStart = componentStart(s, pEnd);
    const int pLength = pEnd - pStart;
    if (pStart == 0) {
        // A first component (a drive, say) is never removed.
        return beginsWithDotDot(s, pLength) ? -1 : dots;
    }
    if (isDotDot(s + pStart, pLength)) return -1;
    if (beginsWithDotDot(s + pStart, pLength)) return dots;
    return pStart;
}

// Case-insensitive equality of two texts for ASCII letters.
bool equalIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char ca = *a;
        char cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

bool isEmptyText(const char* text)
{
    return text == nullptr || *text == '\0';
}

} // namespace

CharString normalizePath(const char* path)
{
    if (isEmptyText(path)) return CharString("");
    std::string out;
    out.reserve(std::strlen(path));
    const char* p = path;
    if (platform::isPathSeparator(p[0]) && platform::isPathSeparator(p[1])) {
        out += "\\\\";
        p += 2;
    }
    while (*p != '\0') {
        if (platform::isPathSeparator(*p)) {
            out += kSep;
            while (platform::isPathSeparator(*p)) ++p;
        } else {
            out += *p++;
        }
    }
    CharString result(out.c_str());
    resolveDots(result);
    return result;
}

void resolveDots(CharString& path)
{
    char* s = path.data();  // private to this handle from here on
    if (s == nullptr) return;
    const int n = static_cast<int>(std::strlen(s));
    // The end rules look at the input's last bytes, which the in-place
    // rewrite may overwrite.
    const bool endsDotDot = n > 3 && s[n - 3] == kSep && s[n - 2] == '.' && s[n - 1] == '.';
    const bool endsDot = n > 2 && s[n - 2] == kSep && s[n - 1] == '.';
    const bool endsSep = n >= 2 && s[n - 1] == kSep && s[n - 2] != kSep;

    // The output s[0, w) never runs ahead of the read position r.
    int r = 0;
    int w = 0;
    if (n >= 2 && s[0] == '.' && s[1] == kSep) r = w = 2;
    int component = w;  // start of the component being copied
    for (; r < n; ++r) {
        const char c = s[r];
        if (c != kSep) {
            s[w++] = c;
            continue;
        }
        const int length = w - component;
        if (length == 1 && s[component] == '.') {
            w = component;  // "." and this separator go
            continue;
        }
        if (isDotDot(s + component, length) && !onlyDotsSoFar(s, w)) {
            const int next = afterDotDot(s, component);
            if (next >= 0) {
                w = component = next;  // the separator goes with what was removed
                continue;
            }
        }
        s[w++] = kSep;
        component = w;
    }

    if (endsDotDot) {
        // "...\P\.." loses P and the ".." and is cut at the separator before
        // P, unless P is ".." or empty or no separator precedes it.
        if (w >= 3 && s[w - 3] == kSep && s[w - 2] == '.' && s[w - 1] == '.') {
            const int pEnd = w - 3;
            const int pStart = componentStart(s, pEnd);
            if (pStart > 0 && pEnd > pStart && !isDotDot(s + pStart, pEnd - pStart)) w = pStart - 1;
        }
    } else if (endsDot) {
        if (w >= 2 && s[w - 2] == kSep && s[w - 1] == '.') w -= 2;
    } else if (endsSep) {
        // Never a root or the leading pair of a share name.
        if (w >= 2 && s[w - 1] == kSep && s[w - 2] != kSep) --w;
    }
    s[w] = '\0';
}

CharString combinePaths(const char* base, const char* path)
{
    const bool haveBase = !isEmptyText(base);
    const bool havePath = !isEmptyText(path);
    if (haveBase && havePath) {
        if (isAbsolutePath(path)) return normalizePath(path);
        CharString joined = normalizePath(base);
        joined.append("\\");
        joined.append(normalizePath(path));
        resolveDots(joined);
        return joined;
    }
    if (haveBase) return normalizePath(base);
    if (havePath) return normalizePath(path);
    return CharString("");
}

CharString folderPart(const char* path)
{
    const CharString normal = normalizePath(path);
    const char* text = normal.c_str();
    const char* last = text != nullptr ? std::strrchr(text, kSep) : nullptr;
    if (last == nullptr) return CharString();
    return last == text ? CharString("") : CharString(text, static_cast<int>(last - text));
}

CharString fileNamePart(const char* path)
{
    const CharString normal = normalizePath(path);
    return CharString(normal.c_str() + nameStart(normal));
}

CharString fileExtension(const char* path)
{
    const CharString name = fileNamePart(path);
    const char* dot = name.c_str() != nullptr ? std::strrchr(name.c_str(), '.') : nullptr;
    return dot != nullptr ? CharString(dot + 1) : CharString();
}

int nameStart(const CharString& path)
{
    const char* text = path.c_str();
    if (text == nullptr) return 0;
    const char* last = std::strrchr(text, kSep);
    return last != nullptr ? static_cast<int>(last - text) + 1 : 0;
}

bool samePath(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
    if (*a == '\0' || *b == '\0') return *a == '\0' && *b == '\0';
    return equalIgnoringAsciiCase(normalizePath(a).c_str(), normalizePath(b).c_str());
}

CharString currentDirectory()
{
    // The system call fails both for a folder that is gone and for a buffer
    // that is too small, so the buffer grows up to the longest path the
    // wide system calls can name.
    for (int size = 4096; size <= 65536; size *= 2) {
        std::vector<char> buf(static_cast<size_t>(size));
        if (platform::getCurrentDirectory(buf.data(), size)) return CharString(buf.data());
    }
    return CharString();
}

int cleanPathText(char* path)
{
    if (isEmptyText(path)) return 0;
    int count = trimSpaces(path);
    count += unifySeparators(path, kSep);
    const int spaces = squeezeChars(path, kSep, " \t\n\v\f\r", true);
    if (spaces > 0) count += spaces;
    count += unifySeparators(path, kSep);
    return count;
}

int unifySeparators(char* path, char sep)
{
    if (isEmptyText(path)) return 0;
    if (sep == '\0') sep = kSep;
    int count = 0;
    for (char* p = path; *p != '\0'; ++p) {
        if (platform::isPathSeparator(*p) && *p != sep) {
            *p = sep;
            ++count;
        }
    }
    // The first character stays apart, so a leading pair names a share.
    if (path[1] != '\0') count += squeezeChars(path + 1, sep, nullptr, false);
    return count;
}

} // namespace KUtils
