#pragma once

// Conversions between the toolkit's plain types and Qt's; for toolkit sources only.

#include "toolkit/Graphics.h"
#include "toolkit/Object.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <string>

class QWidget;

QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font);

// Sets one colour role of the widget's palette and keeps the others.
void SetPaletteColor(QWidget* widget, QPalette::ColorRole role, TColor color);

// Captions, titles and program texts are UTF-8.
QString FromUtf8(const std::string& text);
std::string ToUtf8(const QString& text);

// Texts the user types or that hold file names and contents: the program's encoding, fixed at
// start-up from the locale (sys::ProgramEncoding).
QString FromLocale(const std::string& bytes);
std::string ToLocale(const QString& text);

// The text with invisible break opportunities (zero-width spaces) after every path separator
// and inside every long run without one, so that a box that wraps its words can break a long
// file name too instead of cutting it off at its edge.
QString WithBreaksInLongNames(const QString& text);

// Runs an event handler through the application object, so that no exception reaches Qt.
void CallHandler(const TNotifyEvent& handler, TObject* sender);
