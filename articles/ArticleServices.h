#pragma once
#include <cstdint>
#include <string>

// What the article store asks of the communications manager and of the
// decoder. A stand-in that does nothing serves until a real one is set.
class ArticleServices {
public:
  virtual ~ArticleServices() = default;
  // Fetch the body of an article from one of `servers`; with add = 0 only
  // adds the servers to a fetch already queued for it.
  virtual void QueueArticle(std::uint32_t servers, std::int32_t group, std::uint32_t articleId,
                            int add) = 0;
  // Servers currently left out of every choice (barred or deactivated).
  virtual std::uint32_t ExcludedServers() = 0;
  // Search the reserve servers for the missing parts of a post: part p is
  // still wanted when bit p % 8 (least significant first) of byte p / 8 is set.
  virtual void QueueSearch(std::int32_t group, std::uint32_t articleId, int parts,
                           const std::string& starred, const std::uint8_t (&missing)[32]) = 0;
  // Send the post file F<postNumber>.PST to every posting server, with no
  // outbox item (a cancel message).
  virtual void QueuePost(std::int32_t postNumber) = 0;
  // Decode the post of an article whose body just arrived (auto-decode).
  virtual void DecodeArticle(std::int32_t group, std::uint32_t articleId) = 0;
};

// The services in force: the installed ones, or the stand-in.
ArticleServices& Services();
// Installs `services` (null: back to the stand-in).
void SetArticleServices(ArticleServices* services);
