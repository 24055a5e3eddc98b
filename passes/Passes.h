#pragma once

// Lets the user choose files and stores in FoundFiles, in the order chosen, those whose
// content holds the text of edit2; found is their number.
void RunSearchPass(int& found);

// Runs the search pass, then rewrites every found file with each occurrence of edit2's
// text replaced by Edit3's; count is the number found and rewritten.
void RunReplacePass(int& count);
