// SPDX-License-Identifier: Apache-2.0
/// @file tests/fuzz/DecompressFuzzer.cpp
/// @brief libFuzzer target of `SGCompressor<1>::decompress` and
///        `SGCompressor<3>::decompress` on memory streams.
///
/// Property checked: for any bytes, decompress returns 0 or 1, reads nothing
/// outside the stream and writes nothing outside the output (AddressSanitizer),
/// runs without undefined behaviour (UndefinedBehaviorSanitizer), and gives
/// exactly the plain reference decoder's result and output floats, in success
/// and in failure alike. Input layout: tests/fuzz/FuzzInput.h.
#include "cache/SGCompressor.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/ReferenceDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const trxfuzz::FuzzInput& in, int lib, int ref)
{
    std::fprintf(stderr, "decoder mismatch (%s): dims %d, %zu bytes, outCount %lld, result %d, reference %d\n",
                 what, in.dims, in.size, static_cast<long long>(in.outCount), lib, ref);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    trxfuzz::FuzzInput in;
    if (!trxfuzz::splitInput(data, size, in)) return 0;

    // Decoders are reused from input to input, as the library reuses them
    // from stream to stream.
    static TRXUtils::SGCompressor<1> codec1;
    static TRXUtils::SGCompressor<3> codec3;

    // Both outputs start from the same fill so that untouched floats compare.
    const size_t n = static_cast<size_t>(in.outCount);
    std::vector<float> out(n, -3.0f);
    std::vector<float> ref(n, -3.0f);
    const int64_t bytes = static_cast<int64_t>(in.size);
    const int lib = in.dims == 1
                        ? codec1.decompress(in.stream, bytes, out.data(), in.outCount, false)
                        : codec3.decompress(in.stream, bytes, out.data(), in.outCount, false);
    const int r = trxtest::referenceDecompress(in.dims, in.stream, bytes, ref.data(), in.outCount);

    if (lib != 0 && lib != 1) fail("result out of range", in, lib, r);
    if (lib != r) fail("result", in, lib, r);
    if (n && std::memcmp(out.data(), ref.data(), n * sizeof(float)) != 0) fail("output", in, lib, r);
    return 0;
}
