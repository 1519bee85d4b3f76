/*
 * Checks that the parameter file and engine library paths resolve into the executable's own
 * folder, comparing them as filesystem paths rather than strings.
 */
#include <gtest/gtest.h>

#include "engine/engine_loader.h"
#include "platform/process.h"
#include "platform/text.h"

namespace zelvatrin {
namespace {

TEST(EngineLocation, FilesLieBesideTheExecutable) {
  std::string hostBase;
  const std::string parameterFile = parameterFilePath(hostBase);
  ASSERT_FALSE(hostBase.empty());
  EXPECT_EQ(hostBase, pathToUtf8(pathFromUtf8(executablePath()).parent_path()));
  EXPECT_EQ(pathFromUtf8(parameterFile), pathFromUtf8(hostBase) / "prm.bin");
  EXPECT_EQ(pathFromUtf8(engineLibraryPath()), pathFromUtf8(hostBase) / engineLibraryFileName());
}

}  // namespace
}  // namespace zelvatrin
