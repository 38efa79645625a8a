// SPDX-License-Identifier: Apache-2.0
/// @file core/FileOperations.cpp
/// @brief Operations that change the file system and report in an error chain.
#include "core/FileOperations.h"

#include "core/ErrorText.h"
#include "core/FileQueries.h"
#include "core/Log.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace KUtils {
namespace {

const char kEmptyArgument[] = "Empty string argument";

bool isEmptyArgument(const char* path) { return path == nullptr || path[0] == '\0'; }

const char* printable(const char* text) { return text != nullptr ? text : "(null)"; }

ErrorChain emptyArgumentError(const char* where)
{
    ErrorChain chain;
    // The text goes in as an argument to "%s", so a '%' in it is never read as a format directive.
    makeError(chain, where, -1, "%s", kEmptyArgument);
    return chain;
}

// Empty for code 0; otherwise one node "(code) text".
ErrorChain systemError(const char* where, int code)
{
    ErrorChain chain;
    // The guard keeps code 0 from building a node; the c_str() pointer stays valid because the
    // temporary text lives until makeError returns.
    if (code != 0) makeError(chain, where, code, "%s", systemErrorText(code).c_str());
    return chain;
}

// Empty for code 0; otherwise one node "<path> (code) text".
ErrorChain systemErrorAt(const char* where, int code, const char* path)
{
    ErrorChain chain;
    if (code != 0)
        makeError(chain, where, code, "%s %s", printable(path), systemErrorText(code).c_str());
    return chain;
}

// Empty for code 0; otherwise one node "(code) text" with the run-time's text.
ErrorChain runtimeError(const char* where, int code)
{
    ErrorChain chain;
    if (code != 0) makeError(chain, where, code, "%s", runtimeErrorText(code).c_str());
    return chain;
}

// Creates one folder. "Already exists" is success only when a folder is
// there: a file of that name must not pass for the folder.
int makeFolder(const char* path)
{
    const int error = platform::makeDirectory(path);
    if (error == EEXIST && isDirectory(path)) return 0;
    return error;
}

} // namespace

ErrorChain recycleFileOS(const char* path)
{
    constexpr const char* where = "KUtils::recycleFileOS";
    if (isEmptyArgument(path)) return emptyArgumentError(where);
    return systemError(where, platform::moveToTrash(path));
}

ErrorChain deleteFile(const char* path)
{
    // Unlike uniRemoveFile this checks no empty path and reports the system's text rather than the
    // run-time's for the same platform call.
    return systemError("KUtils::deleteFile", platform::removeFile(path));
}

ErrorChain moveFileOS(const char* from, const char* to)
{
    return systemErrorAt("KUtils::moveFileOS", platform::moveFile(from, to), from);
}

ErrorChain copyFileOS(const char* from, const char* to)
{
    return systemErrorAt("KUtils::copyFileOS", platform::copyFile(from, to, true), from);
}

ErrorChain copyFile(const char* from, const char* to)
{
    constexpr const char* where = "KUtils::copyFile";
    ErrorChain chain;
    std::FILE* source = std::fopen(from, "rb");
    if (source == nullptr) {
        // errno is read at once, before fclose or any later call can change it.
        const int code = errno;
        return makeError(chain, where, code, "Open error %s", runtimeErrorText(code).c_str());
    }
    std::FILE* target = std::fopen(to, "wb");
    if (target == nullptr) {
        const int code = errno;
        // The open source is closed before returning, so a failed target open does not leak it.
        std::fclose(source);
        return makeError(chain, where, code, "Open error %s", runtimeErrorText(code).c_str());
    }

    char buffer[1024];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, source);
        // A short read without a stream error is the end of the file; the next read returns 0 and
        // ends the loop. Example: a 2500-byte file reads 1024, 1024 and 452 bytes, then 0.
        if (got < sizeof buffer && std::ferror(source)) {
            const int code = errno;
            pushError(chain, where, code, "Read error %s", runtimeErrorText(code).c_str());
            break;
        }
        if (got == 0) break;
        const size_t put = std::fwrite(buffer, 1, got, target);
        if (put < got && std::ferror(target)) {
            const int code = errno;
            pushError(chain, where, code, "Write error %s %s", printable(to),
                      runtimeErrorText(code).c_str());
            break;
        }
    }

    std::fclose(source);
    // The stream's last buffered bytes are written by fclose: a failure there
    // loses the end of the copy and is reported like any other write error.
    if (std::fclose(target) != 0 && !hasError(chain)) {
        const int code = errno;
        pushError(chain, where, code, "Write error %s %s", printable(to),
                  runtimeErrorText(code).c_str());
    }
    // On a read or write error the partly written target stays in place; the chain holds at most
    // one node, naming the first failure.
    return chain;
}

ErrorChain createPath(const char* path)
{
    constexpr const char* where = "KUtils::createPath";
    if (isEmptyArgument(path)) return emptyArgumentError(where);

    char work[1024];
    // The path is copied into a 1024-byte buffer; a text of 260 or more characters is refused
    // before any folder is touched.
    boundedCopy(work, path, sizeof work);
    const int length = static_cast<int>(std::strlen(work));
    if (length >= 260) {
        ErrorChain chain;
        return makeError(chain, where, -1, "Path length exceeds MAX_PATH");
    }

    // Leading separators belong to the root, which is never created.
    int position = 0;
    while (work[position] == '/' && work[position + 1] != '\0') ++position;

    int failure = 0;
    int failureLength = 0;
    // Each '/' ends a prefix that is checked and, if missing, created, with the byte after the
    // separator zeroed meanwhile. Example: "a/b/c" makes "a/" and "a/b/" only; the last component
    // is a folder only when the path ends with '/'.
    for (; position < length; ++position) {
        if (work[position] != '/') continue;
        const char kept = work[position + 1];
        work[position + 1] = '\0';
        const int outcome = isDirectory(work) ? 0 : makeFolder(work);
        work[position + 1] = kept;
        // A success clears the recorded failure, so only the first folder of the last unbroken run
        // of failures is reported; a failure followed by a folder that exists is forgotten.
        if (outcome == 0) {
            failure = 0;
        } else if (failure == 0) {
            failure = outcome;
            failureLength = position + 1;
        }
    }

    ErrorChain chain;
    if (failure != 0) {
        // Cutting the text after the failed separator makes the message name that folder, not the
        // whole path.
        work[failureLength] = '\0';
        makeError(chain, where, failure, "%s %s", work, systemErrorText(failure).c_str());
    }
    return chain;
}

ErrorChain uniRemoveFile(const char* path)
{
    constexpr const char* where = "KUtils::uniRemoveFile";
    if (isEmptyArgument(path)) return emptyArgumentError(where);
    return runtimeError(where, platform::removeFile(path));
}

ErrorChain uniRemoveDir(const char* path)
{
    constexpr const char* where = "KUtils::uniRemoveDir";
    if (isEmptyArgument(path)) return emptyArgumentError(where);
    return runtimeError(where, platform::removeDirectory(path));
}

ErrorChain uniMakeDir2(const char* path)
{
    constexpr const char* where = "KUtils::uniMakeDir2";
    if (isEmptyArgument(path)) return emptyArgumentError(where);
    // makeFolder counts an existing folder as success, so calling this twice on one path gives an
    // empty chain both times.
    return systemError(where, makeFolder(path));
}

// The returned chain is a temporary, released once its emptiness is tested, so the error details
// are lost.
bool uniMakeDir(const char* path) { return !hasError(uniMakeDir2(path)); }

} // namespace KUtils
