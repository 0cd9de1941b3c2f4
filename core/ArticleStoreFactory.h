#pragma once
#include "servers/GroupTable.h"

// The factory the group table's cache creates article stores with: one
// Articles object per group, loading as it is made. Start-up installs it
// (SetArticleStoreFactory).
ArticleStoreFactory& ArticlesFactory();
