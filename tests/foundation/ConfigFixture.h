#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include "foundation/Config.h"
#include "foundation/RecordText.h"
#include "tests/support/DataDirFixture.h"
#include "tests/support/FileBytes.h"

// A fresh data directory for the configuration, and hand-built images of
// its stored record.
class ConfigDirTest : public DataDirFixture {
protected:
  static int Mode(const QString& name) {
    struct stat st{};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }

  // A stored record of `size` bytes with signature and version, and the
  // flags that keep the load's upgrades out of the way.
  static QByteArray Image(int size = 4096) {
    QByteArray b(size, '\0');
    Put32(b, 0, 0xFADEC0D2u);
    Put32(b, 4, 256);
    if (size > 2328) {
      Put32(b, 8, 1u << 28);            // disk rows built
      Put32(b, 1864, 1u);               // slots 8 and 9 set
      Put32(b, 2120, 1234);             // instance number
      Put16(b, 2124, 45);               // reconnect delay
      Put32(b, 2324, 0x08000000u);      // save-article defaults set
    }
    return b;
  }

  // A record past its first start, with an e-mail identity, saved.
  static void MakeConfigured(CConfig& config) {
    CONFIG& r = config.Record();
    CopyField(r.EmailAddress, "me@example.org");
    CopyField(r.SmtpServer, "smtp.example.org");
    r.Flags &= ~kCfgConfigurationNeeded;
    config.MarkChanged();
    ASSERT_EQ(config.Save(), 0);
  }
};
