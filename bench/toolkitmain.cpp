// main() for the benchmarks that need the toolkit running.
#include "benchmarkmain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    preferHeadless();
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
