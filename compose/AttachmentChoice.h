#pragma once
#include "compose/PostFile.h"

// The "Add Attachment" dialog's rules: it opens on "UU Encoding" with MIME
// off; until an encoding is clicked, ticking "Mime Encoding" selects
// "Base 64" and choosing "Base 64" ticks it; after a click the two are
// independent.
class AttachmentChoice {
public:
  AttachEncoding Encoding() const { return encoding; }
  bool Mime() const { return mime; }
  void ChooseEncoding(AttachEncoding e);
  void SetMime(bool on);

private:
  AttachEncoding encoding = AttachEncoding::Uu;
  bool mime = false;
  bool encodingClicked = false;
};
