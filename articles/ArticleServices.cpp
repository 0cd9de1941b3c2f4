/*
 * Holds one pointer to the installed services and falls back to an object whose calls do nothing,
 * so callers need no null test.
 */
#include "articles/ArticleServices.h"

namespace {

class StandIn : public ArticleServices {
public:
  void QueueArticle(std::uint32_t, std::int32_t, std::uint32_t, int) override {}
  std::uint32_t ExcludedServers() override { return 0; }
  void QueueSearch(std::int32_t, std::uint32_t, int, const std::string&, const std::uint8_t (&)[32]) override {}
  void QueuePost(std::int32_t) override {}
  void DecodeArticle(std::int32_t, std::uint32_t) override {}
};

StandIn standIn;
ArticleServices* installed = nullptr;

}  // namespace

ArticleServices& Services() { return installed ? *installed : standIn; }

// The pointer is borrowed: reset it before the object is destroyed.
void SetArticleServices(ArticleServices* services) { installed = services; }
