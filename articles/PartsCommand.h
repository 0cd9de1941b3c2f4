#pragma once

class Articles;

// The "Parts" command of the articles window: selects every part of the
// post of the one selected article, reports missing, deleted, duplicated
// and unfetched parts, and offers to undelete, search for or fetch them.
void PartsCommand(Articles& store);
