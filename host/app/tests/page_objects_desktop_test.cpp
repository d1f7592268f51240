// Pages as the office system writes them, through the real program and engine on a copy of
// the demo database: entities built the way pages build them, a recordset's collections
// walked with the usual idioms, and a start page with frames.
#include "host/app/tests/program_fixture.h"
#include "host/app/tests/view_events.h"
#include "host/gtk/gtk_page.h"
#include "platform/testdesktop/synthetic_key.h"

namespace halvane {
namespace {

// The fixture's pages are: a start page with iframe f and a link to away.htm, a slow modal child,
// and small frame pages that show only their own names.
class PageObjects : public testing::ProgramTest {
protected:
    void SetUp() override {
        const std::string frame = "<!DOCTYPE html><html><body>";
        StartProgram({{"start.htm", "<!DOCTYPE html><html><body><iframe id=f src='f1.htm'></iframe>"
                                    "<a id=away href='away.htm'>away</a>"
                                    "<script>window.loaded = true</script></body></html>"},
                      // A modal child that answers after a while, as a person would.
                      {"slow.htm", "<!DOCTYPE html><html><body><script>setTimeout(function () {"
                                   " external.SetFormResult('picked'); external.CloseChildForm() }, 800)</script>"
                                   "</body></html>"},
                      {"f1.htm", frame + "f1.htm</body></html>"},
                      {"f2.htm", frame + "f2.htm</body></html>"},
                      {"away.htm", frame + "away.htm</body></html>"}},
                     {}, "start.htm");
        ASSERT_TRUE(mainLoaded());
    }
    // Evaluates the condition in the main window's page.
    bool pageHolds(const std::string& condition) { return ProgramTest::pageHolds(app().FormMain(), condition); }
};

TEST_F(PageObjects, EntitiesBuiltAsPagesBuildThem) {
    // A select: columns as an array of descriptions, one of them not a column.
    const std::string names =
        "(function (e) { var rs = external.DataHelper_select(e); if (rs === null) return 'null';"
        " var out = []; while (!rs.EOF) { out.push(rs(0) + ':' + rs(1)); rs.MoveNext(); }"
        " external.DataHelper_Dispose(rs); return out.join(';'); })";
    // ID binds to 3 through WhereValueXML, so only users 4 and 5 match. Each row prints as
    // rs(0):rs(1), giving "4:李强;5:陈静".
    EXPECT_TRUE(pageHolds(names + "({ ColumnsSet: ['USER_ID|编号|column', 'USER_NAME|姓名|column', 'SEX|性别|hidden'],"
                                  " TableName: 'T_USER', Where: ' and USER_ID>:ID', Sort: 'order by USER_ID',"
                                  " WhereValueXML: \"<r><p><ID ValueType='ftInteger'>3</ID></p></r>\" })"
                                  " === '4:李强;5:陈静'"));
    // Members given as other kinds convert as the page's own String() would.
    EXPECT_TRUE(pageHolds(names + "({ ColumnsSet: ['USER_ID|a|column', 'USER_NAME|b|column'], TableName: ['T_USER'],"
                                  " Where: new String(' and USER_ID<3'), Sort: 'order by ' + 'USER_ID',"
                                  " WhereValueXML: '' }) === '1:Ann;2:Bob'"));
    // A member the page never set: the select is not built.
    EXPECT_TRUE(pageHolds(names + "({ ColumnsSet: ['USER_ID|a|column'], TableName: 'T_USER', Where: '' }) === 'null'"));

    // Saves: the new id reaches the page's IDGroup, whatever it held before.
    EXPECT_TRUE(pageHolds("(function () { var g = { IDGroup: 0 };"
                          " var ok = external.DataHelper_insert({ TableName: ['T_ORDER'],"
                          "  FieldXML: \"<m id='T_ORDER' KeyField='ID'><r><NO DataType='ftString' iscolumn='true'>\""
                          "   + 'SO-' + 42 + \"</NO></r></m>\", ItemEntityFieldXML: '<items/>' }, g);"
                          " window.newId = Number(g.IDGroup.split('*')[1]); return ok === true; })()"));
    // Updates the row the insert made, found by window.newId, whose value was taken from the text
    // after '*' in IDGroup. The item XML is built by join but is still a plain string.
    EXPECT_TRUE(pageHolds("(function () { var g = { IDGroup: '' };"
                          " return external.DataHelper_update({ TableName: 'T_ORDER',"
                          "  FieldXML: \"<m id='T_ORDER' KeyField='ID'><r><ID DataType='ftInteger' iscolumn='true'>\""
                          "   + window.newId + \"</ID><NO DataType='ftString' iscolumn='true'>SO-43</NO></r></m>\","
                          "  ItemEntityFieldXML: ['<items>', '</items>'].join('') }, g) === true; })()"));
    // Reads the row back to confirm that SO-43 was stored.
    EXPECT_TRUE(pageHolds("external.DataHelper_getTable('select NO from T_ORDER where ID=' + window.newId)"
                          "('NO').Value === 'SO-43'"));
    // A save whose entity lacks a member is not tried: isOK stays undefined.
    EXPECT_TRUE(pageHolds("external.DataHelper_delete({ FieldXML: '<m/>', ItemEntityFieldXML: '<items/>' },"
                          " { IDGroup: '' }) === undefined"));
    // Deletes the test row; the count of 1 that follows means only the seeded order remains.
    EXPECT_TRUE(pageHolds("(function () { var g = { IDGroup: '' };"
                          " return external.DataHelper_delete({ TableName: 'T_ORDER',"
                          "  FieldXML: \"<m id='T_ORDER' KeyField='ID'><r><ID DataType='ftInteger' iscolumn='true'>\""
                          "   + window.newId + '</ID></r></m>', ItemEntityFieldXML: '<items/>' }, g) === true; })()"));
    EXPECT_TRUE(pageHolds("external.DataHelper_getTable('select count(*) AS N from T_ORDER')('N').Value === 1"));
}

// The same idioms run against a recordset from getTable and one from selectSql.
TEST_F(PageObjects, RecordsetCollectionsTheUsualWay) {
    const std::string sql = "'select USER_ID, USER_NAME from T_USER where USER_ID < 3 order by USER_ID'";
    for (const std::string& open :
         {"external.DataHelper_getTable(" + sql + ")", "external.DataHelper_selectSql(" + sql + ", 'T_USER')"}) {
        SCOPED_TRACE(open);
        // Stored as window.rs so the idiom strings can reach it by name.
        ASSERT_TRUE(pageHolds("(window.rs = " + open + ") !== null"));
        // Order matters: the idioms that expect 'Ann' come before the one that calls MoveNext to
        // reach Bob. The ones after it do not depend on the current row.
        const char* idioms[] = {
            "rs.Fields.Count === 2",
            "(function () { var names = []; for (var i = 0; i < rs.Fields.Count; i++) names.push(rs.Fields(i).Name);"
            " return names.join(',') === 'USER_ID,USER_NAME'; })()",
            "rs.Fields.Item('USER_NAME').Value === 'Ann'",
            "rs.Fields.Item(1).Name === 'USER_NAME'",
            "rs.Fields('USER_NAME').Value === 'Ann'",
            "rs.Fields(0).Value === 1",
            "rs('USER_NAME') == 'Ann' && String(rs('USER_NAME')) === 'Ann' && rs(0).Value === 1",
            "(function () { var f = rs.Fields; rs.MoveNext(); return f.Item('USER_NAME').Value === 'Bob'; })()",
            "(function () { try { rs.Fields.Item('NOPE'); return false; } catch (e) { return true; } })()",
            "(function () { var names = []; for (var e = new Enumerator(rs.Fields); !e.atEnd(); e.moveNext())"
            " names.push(e.item().Name); return names.join(',') === 'USER_ID,USER_NAME'; })()",
        };
        for (const char* idiom : idioms) EXPECT_TRUE(pageHolds(idiom)) << idiom;
        // Each recordset is disposed before the next one is opened under the same name.
        EXPECT_TRUE(pageHolds("(external.DataHelper_Dispose(rs), true)"));
    }
}

TEST_F(PageObjects, AFrameLoadArmsTheNavigationInterceptionAgain) {
    // SetDragFile(0) disarms the interception, as the next check shows.
    ASSERT_TRUE(pageHolds("(external.SetDragFile(0), true)"));
    EXPECT_FALSE(app().FormMain().InterceptNavigation);
    // A frame finishing its load arms it again, as the main document's load does.
    ASSERT_TRUE(pageHolds("(document.getElementById('f').src = 'f2.htm', true)"));
    ASSERT_TRUE(waitFor([&] { return app().FormMain().InterceptNavigation; }));
    // So a link opens a child window and the main page stays.
    ASSERT_TRUE(pageHolds("(document.getElementById('away').click(), true)"));
    ASSERT_TRUE(waitFor([&] { return app().ChildForm(0) != nullptr; }));
    // slice(-9) takes the last 9 characters, the length of "start.htm", to show the main page did
    // not navigate.
    EXPECT_TRUE(pageHolds("window.loaded === true && location.pathname.slice(-9) === 'start.htm'"));
}

// A left click at a point of the view, as the pointer gives it.
void leftClick(GtkWidget* view, int x, int y) {
    // Builds a press and then a release and hands each straight to the widget with
    // gtk_widget_event. The window is ref'd because gdk_event_free drops the event's reference to
    // it. Each event carries the default seat's pointer as its device.
    GdkWindow* window = gtk_widget_get_window(view);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.button = 1;
        event->button.x = x;
        event->button.y = y;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(view, event);
        gdk_event_free(event);
    }
}

TEST_F(PageObjects, ThePageStaysLiveWhileAModalChildIsUp) {
    // A fixed button covers 0..120 by 0..60, so a click at 20,20 hits it. Its handler makes a
    // modal NewChildForm call, which returns only once slow.htm sets the result after 800 ms. At
    // one tick per 50 ms, about sixteen ticks fall due in that time, and the check asks for at
    // least 8.
    ASSERT_TRUE(pageHolds("(function () { window.ticks = 0; setInterval(function () { ticks++ }, 50);"
                          " var b = document.createElement('button');"
                          " b.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:60px;z-index:9';"
                          " b.onclick = function () { var before = ticks;"
                          "  window.modal = external.NewChildForm('pick', 'pick', 'slow.htm', 0, 0, 300, 200,"
                          "   1, 1, 1, 1, 0, 0, 0, 0);"
                          "  window.ticked = ticks - before; };"
                          " document.body.appendChild(b); return true; })()"));
    // The cast gives access to the GTK widget; the test stops here if the page is some other kind.
    auto* page = dynamic_cast<GtkPage*>(app().FormMain().Page());
    ASSERT_TRUE(page);
    leftClick(page->widget(), 20, 20);
    ASSERT_TRUE(waitFor([&] { return pageHolds("window.modal === 'picked'"); }));
    // About sixteen ticks were due while the child was up.
    EXPECT_TRUE(pageHolds("window.ticked >= 8")) << "the page froze while its call waited";
}

// The engine's context menu, when one is up.
GtkWidget* shownMenu() {
    // Looks for a mapped GtkMenu held in any toplevel window. Only the list is freed; the widgets
    // in it are left alone.
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* menu = nullptr;
    for (GList* t = toplevels; t && !menu; t = t->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) menu = child;
    }
    g_list_free(toplevels);
    return menu;
}

TEST_F(PageObjects, TheKeyboardGetsTheEnginesMenuTheRightButtonDoesNot) {
    auto* page = dynamic_cast<GtkPage*>(app().FormMain().Page());
    ASSERT_TRUE(page);
    GtkWidget* view = page->widget();
    gtk_widget_grab_focus(view);
    testing::RightButton(view, 20, 20, true);
    testing::RightButton(view, 20, 20, false);
    // With a predicate that never holds, waitFor just pauses for 300 ms, giving any menu time to
    // appear.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(shownMenu(), nullptr);
    // The Menu key and Shift+F10 must each open the engine's menu. Each menu is closed, and its
    // disappearance awaited, before the next key is sent.
    for (auto [key, state] : {std::pair{guint(GDK_KEY_Menu), GdkModifierType(0)},
                              std::pair{guint(GDK_KEY_F10), GDK_SHIFT_MASK}}) {
        platform::testing::SendKey(view, key, state);
        ASSERT_TRUE(waitFor([] { return shownMenu() != nullptr; }, 5000)) << key;
        gtk_menu_popdown(GTK_MENU(shownMenu()));
        ASSERT_TRUE(waitFor([] { return shownMenu() == nullptr; }, 5000));
    }
}

}  // namespace
}  // namespace halvane
