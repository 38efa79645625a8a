// SPDX-License-Identifier: Apache-2.0
/// @file core/TransformInverse.cpp
/// @brief The matrix and transform inverses, operation by operation.
///
/// The order of every operation below is part of the result: frames written
/// by different tools must carry bit-identical inverse transforms, so nothing
/// here may be reordered or contracted into fused multiply-adds.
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
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[3], m11 = m[4], m12 = m[5];
    const float m20 = m[6], m21 = m[7], m22 = m[8];

    const double d00 = m00, d01 = m01, d02 = m02;
    const double d10 = m10, d11 = m11, d12 = m12;
    const double d20 = m20, d21 = m21, d22 = m22;
    const double det = (d10 * d02 - d00 * d12) * d21 + (d12 * d01 - d11 * d02) * d20 +
                       (d00 * d11 - d10 * d01) * d22;
    if (det == 0.0 || !std::isfinite(det)) return false;
    const double r = 1.0 / det;

    // Each cofactor is a single-precision 2x2 minor, scaled in double.
    out[0] = static_cast<float>(static_cast<double>(m11 * m22 - m21 * m12) * r);
    out[1] = static_cast<float>(static_cast<double>(m21 * m02 - m22 * m01) * r);
    out[2] = static_cast<float>(static_cast<double>(m12 * m01 - m11 * m02) * r);
    out[3] = static_cast<float>(static_cast<double>(m20 * m12 - m22 * m10) * r);
    out[4] = static_cast<float>(static_cast<double>(m22 * m00 - m20 * m02) * r);
    out[5] = static_cast<float>(static_cast<double>(m10 * m02 - m00 * m12) * r);
    out[6] = static_cast<float>(static_cast<double>(m21 * m10 - m20 * m11) * r);
    out[7] = static_cast<float>(static_cast<double>(m20 * m01 - m21 * m00) * r);
    out[8] = static_cast<float>(static_cast<double>(m00 * m11 - m10 * m01) * r);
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
