#pragma once
#include <string>
#include <vector>

#include "decoder/Decoder.h"

// Body files given by path, read as the articles of one job stream (the
// headless tool's "decode FILE..."). Article ids are 1-based indices into
// the list; the flags have nowhere to go, and deleting a post deletes its
// body file.
class BodyFileArticles : public DecodeArticles {
public:
  BodyFileArticles(std::vector<std::string> paths, std::string decodeBase, std::string groupName,
                   DecodeSettings settings)
      : paths(std::move(paths)), decodeBase(std::move(decodeBase)), groupName(std::move(groupName)),
        settings(settings) {}

  bool FindArticle(int group, std::uint32_t id, Article& out) override;
  void SetFlags(int, std::uint32_t, std::uint32_t, std::uint32_t) override {}
  int DeleteArticle(int group, std::uint32_t id) override;
  std::string GroupName(int) override { return groupName; }
  DecodeSettings GroupSettings(int) override { return settings; }
  std::string DecodeBaseDirectory() override { return decodeBase; }
  std::string NewSavedTextPath() override;

  // Where saved text files go; without it (and without a configuration)
  // none are made.
  std::string filesDir;

private:
  std::vector<std::string> paths;
  std::string decodeBase;
  std::string groupName;
  DecodeSettings settings;
  long nextNumber = 1;
};
