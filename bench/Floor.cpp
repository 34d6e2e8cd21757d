// The least any check must do, to measure brindlepost against: start a
// console process that loads ADVAPI32, connect to the service control
// manager, close the handle again, end.
#include <windows.h>

int main(int argc, char* argv[])
{
    SC_HANDLE manager = OpenSCManagerA(argc > 1 ? argv[1] : nullptr, SERVICES_ACTIVE_DATABASEA,
                                       SC_MANAGER_ENUMERATE_SERVICE);
    if (manager == nullptr) {
        return -1;
    }
    CloseServiceHandle(manager);
    return 0;
}
