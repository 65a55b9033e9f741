// The main screen's script commands: 1,000 calls through the dispatcher (MainView::Invoke, as
// a script line makes them) beside the same 1,000 calls of the commands' own operations, on a
// screen with an agreement page. The ratio is what the dispatch by id costs.
#include "bench/sidebyside.h"
#include "lumora/base/filesys/zqfilesys.h"
#include "lumora/base/filesys/zqpath.h"
#include "lumora/modules/zqui/zquilayer_xhtml.h"
#include "lumora/modules/zqui/zquivar.h"
#include "lumora/platform/linux/zqdisplay.h"
#include "src/view/mainview.h"

#include <cstdio>

int main()
{
    ZQDISPLAY display;
    display.Create(1, 240, 320);
    MainView view(&display, nullptr, "main");
    ZQUILAYER* pPage = view.CreateLayer("XHTML");
    pPage->SetName("page");
    view.AddLayer(pPage);
    auto* pXhtml = static_cast<ZQUILAYER_XHTML*>(pPage);
    // The view from 20 to 300 is 280 high while the content ends at 1000, so the page is taller
    // than the part that shows.
    pXhtml->nViewTop = 20;
    pXhtml->nViewBottom = 300;
    pXhtml->nTotalBottom = 1000;
    ZQUIVAR* pResult = new ZQUIVAR;
    pResult->SetName("vResult");
    pResult->SetInteger(0);
    view.RegisterVar(pResult);
    // Our reference is given up here, yet pResult is used to the end of main: it stays valid
    // because the screen keeps the registered variable.
    pResult->Release();

    ZQUIVAR layer;
    layer.SetObject(pPage);
    ZQUIVAR name;
    name.SetString("vResult");
    // The second command gets the result variable by name, the other two get the variable itself,
    // so two argument lists are needed.
    ZQUIARGS args(0);
    args.Add(&layer);
    args.Add(pResult);
    ZQUIARGS argsByName(0);
    argsByName.Add(&layer);
    argsByName.Add(&name);
    // The ids are looked up once, outside the timing, so the cost of finding a command by its name
    // stays out of the ratio.
    const int aIds[3] = {view.GetCommandId("CHECK_EULA_TERM_SIGNAL"),
                         view.GetCommandId("XHTMLLAYERFITSTOSCREEN"),
                         view.GetCommandId("CHECK_EULA_SCROLL")};
    const size_t N = 1000;
    int nSink = 0;
    // One operation is the whole batch of 1,000 calls, hence the count of 1.
    CompareSideBySide(
        "1,000 commands through Invoke", "the same calls made directly", "1,000 calls", 1,
        [&] {
            return MicrosecondsOf([&] {
                for (size_t i = 0; i < N; i++) {
                    const int k = int(i % 3);
                    nSink += view.Invoke(nullptr, aIds[k], k == 1 ? argsByName : args);
                }
            });
        },
        [&] {
            return MicrosecondsOf([&] {
                for (size_t i = 0; i < N; i++) {
                    // The same order and arguments as above: 334 calls of the first command and
                    // 333 of each other one. Only the way to the command differs.
                    switch (i % 3) {
                    case 0:
                        nSink += view.CheckEulaTermSignal(args);
                        break;
                    case 1:
                        nSink += view.XhtmlLayerFitsToScreen(argsByName);
                        break;
                    default:
                        nSink += view.CheckEulaScroll(args);
                        break;
                    }
                }
            });
        });
    args.RemoveItem(&layer);
    argsByName.RemoveItem(&layer);
    // The variable lets go of the page while the view is still active.
    layer.SetObject(nullptr);
    // Printing the sink and the result variable keeps the calls' results in use.
    printf("(%d)\n", nSink + pResult->nValue);
    view.Deactivate();
    return 0;
}
