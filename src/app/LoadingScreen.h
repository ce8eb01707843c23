// One frame of the flickering "loading" picture, drawn between slow start-up steps.
#pragma once

void loadingStep();

// How far the loading has come, 0 to 1, drawn as a bar along the picture's foot where the
// files arrive while it runs (a page); below 0, where they are all on disk from the
// start, there is no bar.
extern float loadingProgress;
