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

TEST(EngineLoading, MissingLibraryKeepsItsPathAndExplains) {
  // No engine lies beside the test program.
  MergeEngine engine;
  EXPECT_FALSE(loadMergeEngine(engine));
  EXPECT_EQ(engine.libraryPath, engineLibraryPath());
  EXPECT_EQ(engine.loadError,
            "缺少合成引擎核心组件，请重新解压完整插件包或检查安全软件是否误删。");
  EXPECT_EQ(engine.library, nullptr);
  releaseMergeEngine(engine);  // safe on a record that loaded nothing
}

}  // namespace
}  // namespace zelvatrin
