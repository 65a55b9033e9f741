// Until the position predictor lands, the periodic update's prediction step does nothing.
#include "src/view/mainview.h"

void MainView::UpdatePredictedPosition() {}
