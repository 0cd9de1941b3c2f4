/*
 * Gives out one shared factory of Articles stores, built at the first call and kept until the
 * program ends.
 */
#include "core/ArticleStoreFactory.h"

#include "articles/Articles.h"

namespace {

class Factory : public ArticleStoreFactory {
public:
  std::unique_ptr<ArticleStore> CreateStore(std::int32_t groupNumber) override {
    return std::make_unique<Articles>(groupNumber);
  }
};

}  // namespace

ArticleStoreFactory& ArticlesFactory() {
  static Factory factory;
  return factory;
}
