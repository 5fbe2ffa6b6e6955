// The skin the views take their fonts, colours and background bitmaps from:
// one program-wide pointer, empty until the document has loaded a skin. The
// window system's reset for tests empties it.
#pragma once

class CSkin;

void setViewSkin(CSkin* skin);
CSkin* viewSkin();
