/*
 * Turns stored articles into an NZB document and such a document back into stored articles. Export
 * first gathers the parts of each chosen post from the index and then writes them out as XML. The
 * way back takes two calls: NzbParse fills NzbFile records from the text without touching a store,
 * and NzbImport inserts the segments of one such record as articles.
 */
#include "articles/Nzb.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>
#include <set>

#include "articles/Articles.h"
#include "articles/EncodedWords.h"
#include "articles/OverviewLine.h"
#include "articles/Subject.h"

namespace {

constexpr const char* kNamespace = "http://www.newzbin.com/DTD/2003/nzb";

// XML 1.0 allows no control characters but tab.
QString XmlText(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) clean += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? ' ' : c;
  return QString::fromStdString(DecodeHeaderText(clean));
}

// The subject of one segment: the file's "(n/N)" with the segment's number.
std::string SegmentSubject(const std::string& subject, int number, std::size_t count) {
  // With number 3 and count 12, "a.rar (1/12)" becomes "a.rar (3/12)": the last "/12)" is found,
  // then the nearest "(" before it. A subject without that total, or with nothing between "(" and
  // "/", comes back unchanged.
  const std::string total = "/" + std::to_string(count) + ")";
  const std::size_t slash = subject.rfind(total);
  if (slash != std::string::npos) {
    std::size_t open = subject.rfind('(', slash);
    if (open != std::string::npos && slash - open >= 2)
      return subject.substr(0, open + 1) + std::to_string(number) + subject.substr(slash);
  }
  return subject;
}

}  // namespace

std::string NzbExport(Articles& store, const std::vector<ArticleNode*>& articles, const std::string& groupName) {
  ArticleIndex& index = store.Index();
  std::vector<std::vector<const ArticleNode*>> posts;
  std::set<const ArticleNode*> taken;
  for (const ArticleNode* chosen : articles) {
    const ARTICLE& a = chosen->art;
    // Several chosen parts of one post give one file element: the first one chosen brings in the
    // others.
    if (taken.count(chosen)) continue;
    std::vector<const ArticleNode*> parts;
    if ((a.flags & ART_MULTIPART) && a.parts > 1) {
      std::map<int, const ArticleNode*> byPart;
      // The walk goes from the tail backwards and emplace keeps the entry already there, so of two
      // copies of a part the one nearer the tail wins. The map also puts the parts in order.
      for (NodeRef r = index.Tail(); r; r = index.Node(r)->prev) {
        const ArticleNode* b = index.Node(r);
        if (IsHidden(b->art) || !SamePost(*chosen, *b)) continue;
        byPart.emplace(b->art.part, b);
      }
      for (const auto& [part, b] : byPart) parts.push_back(b);
    } else {
      parts.push_back(chosen);
    }
    for (const ArticleNode* p : parts) taken.insert(p);
    posts.push_back(std::move(parts));
  }

  QString out;
  QXmlStreamWriter xml(&out);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeDTD("<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.1//EN\" \"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd\">");
  xml.writeStartElement("nzb");
  xml.writeDefaultNamespace(kNamespace);
  for (const auto& parts : posts) {
    const ArticleNode& first = *parts.front();
    xml.writeStartElement("file");
    xml.writeAttribute("poster", XmlText(FromOf(first)));
    xml.writeAttribute("date", QString::number(first.art.date));
    xml.writeAttribute("subject", XmlText(SubjectOfArticle(first)));
    xml.writeStartElement("groups");
    xml.writeTextElement("group", QString::fromStdString(groupName));
    xml.writeEndElement();
    xml.writeStartElement("segments");
    int number = 0;
    for (const ArticleNode* node : parts) {
      const ARTICLE* p = &node->art;
      xml.writeStartElement("segment");
      xml.writeAttribute("bytes", QString::number(p->bytes));
      // An article without a part number gets one more than the segment before it, so a single
      // post is segment 1.
      const int n = (p->flags & ART_MULTIPART) && p->part > 0 ? p->part : ++number;
      number = n;
      xml.writeAttribute("number", QString::number(n));
      xml.writeCharacters(XmlText(MessageIdOf(*node)));
      xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  return out.toStdString();
}

bool NzbParse(const std::string& document, std::vector<NzbFile>& files, std::string& reason) {
  files.clear();
  QXmlStreamReader xml(QByteArray::fromStdString(document));
  NzbFile* file = nullptr;
  bool sawNzb = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    const auto name = xml.name();
    if (name == QLatin1String("nzb")) {
      sawNzb = true;
    } else if (name == QLatin1String("file")) {
      files.emplace_back();
      // Adding a file may move the earlier ones in memory, so the pointer is taken anew here.
      // Groups and segments go to the latest file; those before the first are passed over.
      file = &files.back();
      const auto attrs = xml.attributes();
      file->poster = attrs.value("poster").toString().toStdString();
      file->subject = attrs.value("subject").toString().toStdString();
      file->date = attrs.value("date").toUInt();
    } else if (name == QLatin1String("group") && file) {
      file->groups.push_back(xml.readElementText().trimmed().toStdString());
    } else if (name == QLatin1String("segment") && file) {
      NzbSegment s;
      s.bytes = xml.attributes().value("bytes").toUInt();
      s.number = xml.attributes().value("number").toInt();
      // Reading the text moves the reader on to the end tag, so the attributes have to be fetched
      // before this.
      std::string id = xml.readElementText().trimmed().toStdString();
      if (!id.empty() && id.front() == '<') id.erase(0, 1);
      if (!id.empty() && id.back() == '>') id.pop_back();
      s.messageId = id;
      if (!s.messageId.empty()) file->segments.push_back(std::move(s));
    }
  }
  // The loop also ends on malformed XML, so the error is looked for here. The files read up to
  // that point stay in the vector.
  if (xml.hasError()) {
    reason = "not an NZB file: " + xml.errorString().toStdString() + " at line " +
             std::to_string(xml.lineNumber());
    return false;
  }
  if (!sawNzb) {
    reason = "not an NZB file: no <nzb> element";
    return false;
  }
  // Stable, so segments with equal numbers keep their order in the document.
  for (NzbFile& f : files)
    std::stable_sort(f.segments.begin(), f.segments.end(),
                     [](const NzbSegment& a, const NzbSegment& b) { return a.number < b.number; });
  return true;
}

std::vector<ArticleNode*> NzbImport(Articles& store, const NzbFile& file, std::uint32_t servers) {
  std::vector<ArticleNode*> nodes;
  for (const NzbSegment& s : file.segments) {
    std::string subject = SegmentSubject(file.subject, s.number, file.segments.size());
    std::string from = file.poster;
    std::string msgId = s.messageId;
    // Cut before parsing and joining, so that the header fields and the text given to Insert come
    // from the same strings.
    for (std::string* t : {&subject, &from, &msgId})
      if (t->size() > static_cast<std::size_t>(kArticleMaxField)) t->resize(kArticleMaxField);
    ARTICLE h{};
    SubjectParse parse;
    ParseSubject(subject, parse);
    SetPartFields(h, OverviewPartFields(parse));
    SetTextFields(h, msgId, {}, subject, from);
    h.date = file.date;
    h.bytes = s.bytes;
    // The empty field between the two tabs is the references, which NzbFile does not hold.
    const std::string text = msgId + "\t\t" + subject + "\t" + from;
    ArticleNode* node = nullptr;
    // One Insert per server, from bit 30 down to bit 0; bit 31 is not tried. With servers 5 the
    // header goes in for 4 and then for 1. A segment for which no Insert gives a node is left out
    // of the result.
    for (std::uint32_t bit = 0x40000000u; bit; bit >>= 1) {
      if (!(servers & bit)) continue;
      h.servers = bit;
      ArticleIndex::InsertResult r = store.Index().Insert(bit, h, text);
      if (r.node) node = r.node;
    }
    if (node) nodes.push_back(node);
  }
  return nodes;
}
