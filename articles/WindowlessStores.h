#pragma once
#include <cstdint>
#include <memory>

#include "articles/Articles.h"
#include "servers/GroupTable.h"

// Article stores that open no window when their group is shown: runs without
// a desktop (the command line), and tests that need a real store's judgement
// of what arrived.
struct WindowlessStore : Articles {
  using Articles::Articles;
  void OpenWindow() override {}
};

struct WindowlessStores : ArticleStoreFactory {
  std::unique_ptr<ArticleStore> CreateStore(std::int32_t group) override {
    return std::make_unique<WindowlessStore>(group);
  }
};
