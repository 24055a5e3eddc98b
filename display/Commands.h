#pragma once

// The commands of the window. TForm1's handlers Button1Click ("suchen und ersetzen"),
// Button2Click ("erstmal nur suchen") and Button3Click ("danke") have their bodies in
// Commands.cpp; app/FormClass.cpp binds them to the window's events by name.

// Empties both file name tables and the three status lines, hides the panel and "danke".
void ClearResults();
