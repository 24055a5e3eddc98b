#pragma once

// The intro sequence. TForm1's handlers pullu (the window's creation), SpeedButton1Click
// (START) and Button4Click ("aha !") have their bodies in Intro.cpp; FormClass.cpp binds them
// to the window's events by name.
