// A stand-in for a merge engine built with Microsoft's compiler, built with clang-cl and
// lld-link without any C runtime or STL, for whole-program tests of the Windows engine
// call. Argument 5 is a class with the Microsoft STL string's release layout and a
// user-provided destructor, so the compiler passes and destroys it exactly as it would a
// std::string: by the address of the caller's temporary, destroyed by this engine.
//
// It writes "engine_record.txt" beside itself: the counts, paths, Software text bytes and
// CA flag it received, its callbacks' answers, and the process heap before and after it
// freed the text (busy blocks by HeapWalk, HeapValidate). When it is unloaded it adds
// whether the heap is still valid then, after the program has finished with the call.
// The first word of the file named by ZELVATRIN_FAKE_ENGINE_SCRIPT picks what it does:
//   merge (default)  progress 1/1 at 50 %, then write every output, true
//   fail             false, nothing written
//   write_error      report write error 28, then false
//   cancel           report progress until told to stop (or 5000 calls), then false

using Handle = void*;
using Dword = unsigned long;
using Size = unsigned long long;

extern "C" {
struct HeapEntry {  // PROCESS_HEAP_ENTRY
  void* data;
  Dword dataSize;
  unsigned char overhead;
  unsigned char regionIndex;
  unsigned short flags;
  unsigned char rest[24];
};
__declspec(dllimport) Handle GetProcessHeap();
__declspec(dllimport) int HeapFree(Handle, Dword, void*);
__declspec(dllimport) int HeapValidate(Handle, Dword, const void*);
__declspec(dllimport) int HeapWalk(Handle, HeapEntry*);
__declspec(dllimport) int HeapLock(Handle);
__declspec(dllimport) int HeapUnlock(Handle);
__declspec(dllimport) Dword GetModuleFileNameW(void*, wchar_t*, Dword);
__declspec(dllimport) Dword GetEnvironmentVariableW(const wchar_t*, wchar_t*, Dword);
__declspec(dllimport) Handle CreateFileW(const wchar_t*, Dword, Dword, void*, Dword, Dword, Handle);
__declspec(dllimport) int ReadFile(Handle, void*, Dword, Dword*, void*);
__declspec(dllimport) int WriteFile(Handle, const void*, Dword, Dword*, void*);
__declspec(dllimport) int CloseHandle(Handle);
__declspec(dllimport) int MultiByteToWideChar(unsigned, Dword, const char*, int, wchar_t*, int);
__declspec(dllimport) void Sleep(Dword);
extern char __ImageBase;
}

namespace {

constexpr Dword kGenericWrite = 0x40000000, kGenericRead = 0x80000000, kAppendData = 0x0004;
constexpr Dword kCreateAlways = 2, kOpenExisting = 3, kShareRead = 1;
constexpr unsigned short kHeapEntryBusy = 0x0004;
constexpr unsigned kUtf8 = 65001;
const Handle kInvalidHandle = reinterpret_cast<Handle>(-1);

// The Microsoft STL's std::string, release build, as far as destruction goes.
struct MicrosoftStlString {
  union {
    char inlineText[16];
    char* text;
  };
  Size size;
  Size capacity;

  // std::string's deallocation: buffers of 4096 bytes or more were allocated with the
  // block's address 8 bytes below the text, 8 to 39 bytes into it; anything else stops the
  // process as the STL does.
  void release() {
    if (capacity > 15) {
      void* block = text;
      if (capacity + 1 >= 4096) {
        const Size container = reinterpret_cast<const Size*>(text)[-1];
        const Size gap = reinterpret_cast<Size>(text) - container;
        if (gap < 8 || gap > 39) __builtin_trap();
        block = reinterpret_cast<void*>(container);
      }
      HeapFree(GetProcessHeap(), 0, block);
    }
    size = 0;
    capacity = 15;
    inlineText[0] = '\0';
  }
  ~MicrosoftStlString() { release(); }
  const char* data() const { return capacity > 15 ? text : inlineText; }
};

char gRecord[1 << 17];
Size gRecordSize = 0;
char gSoftware[1 << 16];
wchar_t gWide[1024];
bool gCalled = false;

void add(const char* text, Size length) {
  for (Size i = 0; i < length && gRecordSize < sizeof gRecord; ++i)
    gRecord[gRecordSize++] = text[i];
}
Size lengthOf(const char* text) {
  Size length = 0;
  while (text[length] != '\0') ++length;
  return length;
}
void add(const char* text) { add(text, lengthOf(text)); }
void addNumber(Size value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) add(&digits[--count], 1);
}
void addLine(const char* key, Size value) { add(key), add(" "), addNumber(value), add("\n"); }
void addLine(const char* key, bool value) { add(key), add(value ? " true\n" : " false\n"); }
void addLine(const char* key, const char* text) { add(key), add(" "), add(text), add("\n"); }

Size busyHeapBlocks() {
  const Handle heap = GetProcessHeap();
  HeapLock(heap);
  HeapEntry entry{};
  Size busy = 0;
  while (HeapWalk(heap, &entry)) {
    if ((entry.flags & kHeapEntryBusy) != 0) ++busy;
  }
  HeapUnlock(heap);
  return busy;
}

// "engine_record.txt" in the folder of this library, in gWide.
const wchar_t* recordPath() {
  const Dword length = GetModuleFileNameW(&__ImageBase, gWide, 900);
  Dword slash = 0;
  for (Dword i = 0; i < length; ++i) {
    if (gWide[i] == L'\\' || gWide[i] == L'/') slash = i + 1;
  }
  const wchar_t name[] = L"engine_record.txt";
  for (Dword i = 0; i < sizeof name / sizeof name[0]; ++i) gWide[slash + i] = name[i];
  return gWide;
}

void writeFile(const wchar_t* path, Dword access, Dword disposition, const char* bytes, Size size) {
  const Handle file = CreateFileW(path, access, kShareRead, nullptr, disposition, 0x80, nullptr);
  if (file == kInvalidHandle) return;
  Dword written = 0;
  WriteFile(file, bytes, static_cast<Dword>(size), &written, nullptr);
  CloseHandle(file);
}

void createOutput(const char* utf8Path) {
  if (MultiByteToWideChar(kUtf8, 0, utf8Path, -1, gWide, 1000) <= 0) return;
  writeFile(gWide, kGenericWrite, kCreateAlways, "msabi", 5);
}

// The first byte of the script's first word: m(erge), f(ail), w(rite_error) or c(ancel).
char scriptMode() {
  if (GetEnvironmentVariableW(L"ZELVATRIN_FAKE_ENGINE_SCRIPT", gWide, 1000) == 0) return 'm';
  const Handle file =
      CreateFileW(gWide, kGenericRead, kShareRead, nullptr, kOpenExisting, 0x80, nullptr);
  if (file == kInvalidHandle) return 'm';
  char first = 'm';
  Dword read = 0;
  ReadFile(file, &first, 1, &read, nullptr);
  CloseHandle(file);
  return read == 1 ? first : 'm';
}

using Progress = bool (*)(int, int, int);
using WriteError = bool (*)(int);

bool act(char mode, int outputCount, const char* const* outputPaths, Progress progress,
         WriteError writeError) {
  if (mode == 'f') return false;
  if (mode == 'w') {
    addLine("write_error_answer", writeError(28));
    return false;
  }
  if (mode == 'c') {
    Size calls = 1;
    while (!progress(1, 1, static_cast<int>(calls % 100)) && calls < 5000) ++calls, Sleep(1);
    addLine("progress_calls_until_stop", calls);
    return false;
  }
  addLine("progress_answer", progress(1, 1, 50));
  for (int i = 0; i < outputCount; ++i) createOutput(outputPaths[i]);
  return true;
}

}  // namespace

extern "C" __declspec(dllexport) bool PixelShiftCombine(
    int inputCount, const char* const* inputPaths, int outputCount, const char* const* outputPaths,
    MicrosoftStlString software, bool caCorrection, Progress progress, WriteError writeError) {
  // The heap is measured before anything here allocates: only the text's buffer may go.
  const Size busyAtEntry = busyHeapBlocks();
  const bool validAtEntry = HeapValidate(GetProcessHeap(), 0, nullptr) != 0;
  const Size softwareSize = software.size;
  const Size kept = softwareSize < sizeof gSoftware ? softwareSize : sizeof gSoftware;
  for (Size i = 0; i < kept; ++i) gSoftware[i] = software.data()[i];
  const bool terminated = software.data()[softwareSize] == '\0';
  const Size capacity = software.capacity;
  software.release();  // as an engine moving the text out would leave it
  const Size busyAfterFree = busyHeapBlocks();
  const bool validAfterFree = HeapValidate(GetProcessHeap(), 0, nullptr) != 0;

  gCalled = true;
  gRecordSize = 0;
  addLine("input_count", static_cast<Size>(inputCount));
  for (int i = 0; i < inputCount; ++i) addLine("input", inputPaths[i]);
  addLine("output_count", static_cast<Size>(outputCount));
  for (int i = 0; i < outputCount; ++i) addLine("output", outputPaths[i]);
  addLine("software_size", softwareSize);
  add("software "), add(gSoftware, kept), add("\n");
  addLine("software_terminated", terminated);
  addLine("software_inline", capacity == 15);
  addLine("ca_correction", caCorrection);
  addLine("heap_valid_at_entry", validAtEntry);
  addLine("heap_valid_after_free", validAfterFree);
  addLine("heap_blocks_freed", busyAtEntry - busyAfterFree);
  const bool result = act(scriptMode(), outputCount, outputPaths, progress, writeError);
  addLine("result", result);
  writeFile(recordPath(), kGenericWrite, kCreateAlways, gRecord, gRecordSize);
  return result;
}

// Runs when the program unloads the engine, after it has finished with the call.
extern "C" int __stdcall MicrosoftAbiEngineMain(void*, Dword reason, void*) {
  constexpr Dword kProcessDetach = 0;
  if (reason == kProcessDetach && gCalled) {
    gCalled = false;
    gRecordSize = 0;
    addLine("heap_valid_at_unload", HeapValidate(GetProcessHeap(), 0, nullptr) != 0);
    writeFile(recordPath(), kAppendData, kOpenExisting, gRecord, gRecordSize);
  }
  return 1;
}
