// RapidJSON's reader and document, for every part of the program that parses JSON.
//
// rapidjson 1.1's parse stack adds an offset to its null start pointer before its first
// allocation: harmless, corrected in later releases, but undefined behaviour that the
// sanitizer reports on every parse. Its own functions are kept out of that one check.
#pragma once

#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif
