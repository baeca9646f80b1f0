// The pictures the browser views draw themselves: the sort triangles of the list
// header, the folder pictures of the list and the four tree images. Everything
// is drawn here in code.
#pragma once

#include <QPixmap>

class TImageList;

// 12 x 6, a grey triangle pointing up (Up) or down on a light grey background.
QPixmap SortGlyph(bool Up);
// A closed folder on a white background, Size x Size (16 or 32).
QPixmap FolderPicture(int Size);

enum TTreeImage { tiClosedFolder, tiOpenFolder, tiArchive, tiFile };
// 16 x 16 on a transparent background.
QPixmap TreeImage(TTreeImage Which);
// Fills a list with the four tree images in the order of TTreeImage.
void AddTreeImages(TImageList& List);
