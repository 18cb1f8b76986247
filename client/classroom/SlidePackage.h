// The KRL slide package of a converted room document: "krl", a header
// length, a slide count and a name, then the slides back to back (size,
// index, JPEG bytes). Unpacked into one "Slide<index>.jpg" per slide.
#pragma once

#include "client/core/DocRecords.h"

#include <string>

// True when every slide was written: `pages` then holds their paths in
// package order, total = the slide count, current 1. An empty target folder
// means the package path followed by "_p". On false `pages` is empty.
bool UnpackSlidePackage(const std::wstring& packagePath, const std::wstring& targetFolder, DocPageList& pages);
