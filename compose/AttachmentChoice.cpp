/*
 * Keeps the encoding and the MIME tick in step until the first click on an encoding.
 */
#include "compose/AttachmentChoice.h"

void AttachmentChoice::ChooseEncoding(AttachEncoding e) {
  // Tested before the flag is set, so just the first click can tick MIME.
  if (!encodingClicked && e == AttachEncoding::Base64) mime = true;
  encodingClicked = true;
  encoding = e;
}

void AttachmentChoice::SetMime(bool on) {
  mime = on;
  if (!encodingClicked && on) encoding = AttachEncoding::Base64;
}
