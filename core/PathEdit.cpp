// SPDX-License-Identifier: Apache-2.0
/// @file core/PathEdit.cpp
/// @brief Path-name edits on caller buffers.
#include "core/PathEdit.h"

#include "core/Log.h"
#include "platform/CurrentDirectory.h"
#include "platform/PathSeparator.h"

#include <cstring>
#include <string>
#include <vector>

namespace KUtils {

namespace {


// Length of the text in buf when its terminator lies within size, else -1.
int terminatedLength(const char* buf, int size)
{
    if (!buf || size <= 0) return -1;
    // memchr is bounded by size, so an unterminated buffer is never read past its end.
    const void* end = std::memchr(buf, 0, static_cast<size_t>(size));
    return end ? static_cast<int>(static_cast<const char*>(end) - buf) : -1;
}

// Appends within a buffer of fixed size, cutting and terminating.
struct BoundedWriter {
    char* dst;
    // Bytes of dst, terminator included; must be at least 1, since every put writes a terminator.
    int size;
    // Characters written so far; dst[used] is always the terminator.
    int used;

    void put(char c)
    {
        // Characters beyond size - 1 are dropped, and the text is re-terminated after every put,
        // so dst holds valid text at every step.
        if (used < size - 1) dst[used++] = c;
        dst[used] = 0;
    }
    void put(const char* s, int n)
    {
        // Stops at n characters or at a terminator in s, whichever comes first.
        for (int i = 0; i < n && s[i]; ++i) put(s[i]);
    }
};

// Lexically resolves "." and ".." and repeated separators of an absolute
// path; the result uses the system's separator and has no trailing one
// (except the root).
std::string normalizeAbsolute(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    // i runs up to and including path.size(), so the last component is flushed even without a
    // trailing separator.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !platform::isPathSeparator(path[i])) {
            part += path[i];
            continue;
        }
        if (part == "..") {
            // A ".." at the root has nothing to pop and is dropped: "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    std::string out;
    for (const std::string& p : parts) {
        out += platform::kPathSeparator;
        out += p;
    }
    // No parts left (the path was only the root, "." or "..") gives the root separator alone.
    return out.empty() ? std::string(1, platform::kPathSeparator) : out;
}

} // namespace

void insertBeforeExtension(const char* src, const char* insert, char* dst, int dstSize,
                           bool addDot)
{
    if (!dst || dstSize <= 0) return;
    if (!src) src = "";
    if (!insert) insert = "";
    const int length = static_cast<int>(std::strlen(src));
    int dot = -1;
    // The scan stops at a separator, so dots in folder names are ignored, and stops before index
    // 0, so a name such as ".profile" has no extension.
    for (int i = length - 1; i >= 1; --i) {
        if (platform::isPathSeparator(src[i])) break;
        if (src[i] == '.') {
            dot = i;
            break;
        }
    }
    BoundedWriter out{dst, dstSize, 0};
    // Ensures an empty output when nothing at all fits.
    dst[0] = 0;
    if (dot < 0) {
        out.put(src, length);
        out.put(insert, static_cast<int>(std::strlen(insert)));
        return;
    }
    out.put(src, dot);
    // dot is at least 1, so src[dot - 1] exists. With "file.txt", "_x" and addDot the result is
    // "file._x.txt".
    if (addDot && src[dot - 1] != '.') out.put('.');
    out.put(insert, static_cast<int>(std::strlen(insert)));
    out.put(src + dot, length - dot);
}

void joinPath(char* dst, const char* part, int dstSize)
{
    const int length = terminatedLength(dst, dstSize);
    // dst must already hold a terminated text within dstSize; otherwise nothing is written.
    if (length < 0) return;
    if (!part) part = "";
    BoundedWriter out{dst, dstSize, length};
    // A separator goes between them only when dst is non-empty, does not already end with one, and
    // part is non-empty: "a" and "/b" give "a" + separator + "b".
    if (length > 0 && !platform::isPathSeparator(dst[length - 1]) && *part) out.put(platform::kPathSeparator);
    if (platform::isPathSeparator(*part)) ++part;
    out.put(part, static_cast<int>(std::strlen(part)));
}

void appendPathSeparator(char* buf, int size)
{
    const int length = terminatedLength(buf, size);
    // Needs room for both the separator and the terminator: a 5-character path needs size 7 or
    // more.
    if (length <= 0 || platform::isPathSeparator(buf[length - 1]) || length + 1 >= size) return;
    buf[length] = platform::kPathSeparator;
    buf[length + 1] = 0;
}

CharString changeExtension(const CharString& path, const CharString& ext)
{
    const char* text = path.c_str();
    const int length = path.length();
    int found = -1;
    // Finds the last '.' or separator, whichever comes later; index 0 is never examined.
    for (int i = length - 1; text && i >= 1; --i) {
        if (text[i] == '.' || platform::isPathSeparator(text[i])) {
            found = i;
            break;
        }
    }
    // Unchanged when no '.' was found, when a separator came later than any '.', when the '.' is
    // the last character ("a."), or when it directly follows a separator ("/.x").
    if (found < 0 || text[found] != '.' || found == length - 1 || platform::isPathSeparator(text[found - 1])) {
        return path;
    }
    if (ext.isEmpty()) return CharString(text, found);
    // found + 1 characters keep the dot: "a.txt" with "md" gives "a.md".
    CharString changed(text, found + 1);
    changed.append(ext);
    return changed;
}

int chdirToFileFolder(const char* fileName, char* buf, int bufSize)
{
    const bool haveBuf = buf && bufSize > 0;
    if (haveBuf) buf[0] = 0;
    if (!fileName || !*fileName) return 0;

    // The full path of the name; a path too long for its buffer is refused
    // rather than cut, so the directory never changes to a wrong folder.
    std::string full;
    // Only a leading separator counts as absolute here; every other name is put behind the current
    // directory.
    if (!platform::isPathSeparator(fileName[0])) {
        char cwd[kFullPathBufferSize];
        if (!platform::getCurrentDirectory(cwd, kFullPathBufferSize)) return 0;
        full = cwd;
        full += platform::kPathSeparator;
    }
    full += fileName;
    if (full.size() >= static_cast<size_t>(kFullPathBufferSize)) return 0;

    size_t folderEnd = full.size();
    while (folderEnd > 0 && !platform::isPathSeparator(full[folderEnd - 1])) --folderEnd;
    const std::string folder = normalizeAbsolute(full.substr(0, folderEnd));
    if (folder.size() >= static_cast<size_t>(kFolderBufferSize)) return 0;

    platform::changeDirectory(folder.c_str());  // a failure is not reported
    if (haveBuf) boundedCopy(buf, folder.c_str(), bufSize);
    return 1;
}

void collapseSeparators(char* path)
{
    if (!path) return;
    char* out = path;
    for (const char* p = path; *p; ++p) {
        // A separator followed by another is skipped, so each run keeps its last one: "a//\b"
        // becomes "a\b".
        if (platform::isPathSeparator(p[0]) && platform::isPathSeparator(p[1])) continue;
        *out++ = *p;
    }
    *out = 0;
}

int stripTrailingSeparators(char* path, int size)
{
    int length = terminatedLength(path, size);
    // An unterminated buffer is left alone, and size is returned in place of a length.
    if (length < 0) return size;
    while (length > 1 && platform::isPathSeparator(path[length - 1])) --length;
    path[length] = 0;
    return length;
}

} // namespace KUtils
