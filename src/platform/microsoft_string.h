#pragma once
// Building, checking and destroying the Microsoft STL string of engine_abi/microsoft_string.h
// with the heap the Microsoft C runtime frees into (the process heap on Windows).

#include <cstddef>
#include <string>
#include <string_view>

#include "engine_abi/microsoft_string.h"

namespace zelvatrin {

/// Fills `object` with a copy of `text` as the Microsoft STL would (capacity = size for
/// long texts); false, with `object` empty and inline, when memory runs out.
bool buildMicrosoftString(MicrosoftString& object, std::string_view text);

/// Why `object` cannot be read or destroyed safely, or "" when it is sound.
std::string microsoftStringFault(const MicrosoftString& object);

/// The text of a sound `object`.
std::string_view microsoftStringText(const MicrosoftString& object);

/// Frees what a sound `object` owns as the Microsoft STL's destructor does, big-allocation
/// header included, and leaves it empty and inline.
void destroyMicrosoftString(MicrosoftString& object);

/// Memory as the Microsoft C runtime's malloc takes it (HeapAlloc on the process heap on
/// Windows, malloc elsewhere); null when memory runs out.
void* microsoftRuntimeAllocate(std::size_t bytes);

/// Frees memory from microsoftRuntimeAllocate, as the Microsoft C runtime's free does.
void microsoftRuntimeFree(void* block);

}  // namespace zelvatrin
