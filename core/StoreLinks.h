#pragma once
#include "articles/ArticleServices.h"
#include "comm/NntpTasks.h"

// Binds the tasks' hand-overs to the article stores of the group table and
// to the all-groups list, and the stores' fetch and search requests to the
// communications manager, and a fetched article of an auto-decode group to
// the decoder. Installs itself for its lifetime.
class StoreLinks : public ArticleSink, public GroupListSink, public ArticleServices {
public:
  StoreLinks();
  ~StoreLinks() override;
  StoreLinks(const StoreLinks&) = delete;
  StoreLinks& operator=(const StoreLinks&) = delete;

  // ArticleSink.
  void ImportOverview(std::int32_t group, std::uint32_t server, std::uint32_t workFile, int xover,
                      std::uint32_t expected, std::uint32_t from, std::uint32_t to) override;
  void BodyFetched(std::int32_t group, std::uint32_t articleId, std::uint32_t workFile, std::uint32_t server,
                   int verdict) override;
  void BodyMissing(std::int32_t group, std::uint32_t articleId, std::uint32_t server) override;
  void SetFlags(std::int32_t group, std::uint32_t articleId, std::uint32_t set, std::uint32_t clear) override;
  void ImportArticle(std::int32_t group, std::uint32_t workFile, std::uint32_t server) override;
  bool ArticleInfo(std::int32_t group, std::uint32_t articleId, std::string& messageId, std::uint32_t& bytes,
                   std::uint32_t& lines) override;
  bool Busy() override;

  // GroupListSink.
  void ImportServerList(std::uint32_t server, std::uint32_t fileNumber) override;

  // ArticleServices.
  void QueueArticle(std::uint32_t servers, std::int32_t group, std::uint32_t articleId, int add) override;
  std::uint32_t ExcludedServers() override;
  void QueueSearch(std::int32_t group, std::uint32_t articleId, int parts, const std::string& starred,
                   const std::uint8_t (&missing)[32]) override;
  void QueuePost(std::int32_t postNumber) override;
  void DecodeArticle(std::int32_t group, std::uint32_t articleId) override;

private:
  ArticleServices* previous;
};
