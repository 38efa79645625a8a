// SPDX-License-Identifier: Apache-2.0
/// @file gridshift/main.cpp
/// @brief The converter program's entry point.
#include "gridshift/Converter.h"

#include <cstdio>

int main(int argc, char** argv)
{
    return gridshift::runConverter(argc, argv, stdout);
}
