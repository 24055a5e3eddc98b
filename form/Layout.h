#pragma once

#include "toolkit/Layout.h"

class TForm1;

// The window as it is built at start-up: its controls in layout order, with their places,
// texts, fonts, colours, visibility and tab order.
const TFormDescription& Form1Layout();

// The window class's members and handlers, by the names the layout uses.
const TFormClass<TForm1>& Form1Class();
