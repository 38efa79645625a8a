// SPDX-License-Identifier: Apache-2.0
/// @file core/TransformInverse.cpp
/// @brief The matrix and transform inverses, operation by operation.
///
/// The order of every operation below is part of the result: frames written
/// by different tools must carry bit-identical inverse transforms, so nothing
/// here may be reordered or contracted into fused multiply-adds.
///
/// The minors and the determinant are taken in double from the float
/// entries: a product of two floats is exact there, and neither underflows
/// nor overflows for any float. In single precision the minors of a matrix
/// of voxel sizes below about 1e-19 underflow to zero, and the "inverse"
/// would be a finite matrix of zeros.
#include "core/TransformInverse.h"

#include <cmath>

namespace KUtils {

namespace {

bool allFinite(const float* v, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// The inverse of m into out; false when it does not exist in finite floats.
bool inverse3x3(const float m[9], float out[9])
{
    const double d00 = m[0], d01 = m[1], d02 = m[2];
    const double d10 = m[3], d11 = m[4], d12 = m[5];
    const double d20 = m[6], d21 = m[7], d22 = m[8];
    const double det = (d10 * d02 - d00 * d12) * d21 + (d12 * d01 - d11 * d02) * d20 +
                       (d00 * d11 - d10 * d01) * d22;
    if (det == 0.0 || !std::isfinite(det)) return false;
    const double r = 1.0 / det;

    // Each cofactor is a 2x2 minor in double, scaled by r and rounded once.
    out[0] = static_cast<float>((d11 * d22 - d21 * d12) * r);
    out[1] = static_cast<float>((d21 * d02 - d22 * d01) * r);
    out[2] = static_cast<float>((d12 * d01 - d11 * d02) * r);
    out[3] = static_cast<float>((d20 * d12 - d22 * d10) * r);
    out[4] = static_cast<float>((d22 * d00 - d20 * d02) * r);
    out[5] = static_cast<float>((d10 * d02 - d00 * d12) * r);
    out[6] = static_cast<float>((d21 * d10 - d20 * d11) * r);
    out[7] = static_cast<float>((d20 * d01 - d21 * d00) * r);
    out[8] = static_cast<float>((d00 * d11 - d10 * d01) * r);
    return allFinite(out, 9);
}

} // namespace

bool invertMatrix3x3(float m[9])
{
    float inv[9];
    if (!inverse3x3(m, inv)) return false;
    for (int i = 0; i < 9; ++i) m[i] = inv[i];
    return true;
}

bool invertAffineTransform(float xf[12])
{
    float out[12];
    if (!inverse3x3(xf, out)) return false;
    const float tx = xf[9], ty = xf[10], tz = xf[11];
    // t' = -(t·M⁻¹), summed in this order in single precision.
    out[9] = (-out[0]) * tx + (-out[3]) * ty + (-out[6]) * tz;
    out[10] = (-out[1]) * tx + (-out[4]) * ty + (-out[7]) * tz;
    out[11] = (-out[2]) * tx + (-out[5]) * ty + (-out[8]) * tz;
    if (!allFinite(out + 9, 3)) return false;
    for (int i = 0; i < 12; ++i) xf[i] = out[i];
    return true;
}

} // namespace KUtils
