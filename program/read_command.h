// appform --read: the applications in files and spool directories printed
// for the sysop (program/application_report.h), never changed. Through a
// small host of its own, so that it is tested against files in memory.
// The one part of the program that takes heap memory: a directory's names,
// gathered to be sorted, however many the spool holds.
#pragma once

#include "console/reader_host.h"

// Prints every application the paths name: a file as itself (all of it,
// or with json one JSON line), a directory as the applications in it in
// time order (a listing line each, or with json one JSON line each).
// Returns 0 when every one was read, 1 when any path or file would not do
// (each said on standard error).
int read_applications(const ReaderHost& host, const char* const* paths, int count, bool json);
