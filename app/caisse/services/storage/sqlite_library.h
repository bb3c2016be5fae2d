#pragma once

// Opens the till's database library at its first call (once for the program);
// throws a French failure when it is missing from this computer.
void requireSqliteLibrary();
