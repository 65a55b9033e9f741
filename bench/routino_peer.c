/* The routing peer's side of bench/route_peers.sh: Routino through its library calls alone.
 *
 *   routino_peer DIR PREFIX PROFILES TRANSLATIONS PAIRS
 *
 * loads the database that planetsplitter wrote into DIR once, takes the "motorcar" profile,
 * and for each line "lat1 lon1 lat2 lon2" (degrees) of PAIRS finds both waypoints and
 * calculates the quickest route, three times. It prints one line per pair:
 *
 *   index  calculate_us  whole_us  length_m
 *
 * with the median of the three Routino_CalculateRoute calls, the median of the three whole
 * routes (both Routino_FindWaypoint calls, the calculation and freeing the result), and the
 * route's length (-1 when Routino finds no waypoint or no route). One thread. */
#define _POSIX_C_SOURCE 200809L
#include <routino.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define ROUNDS 3

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static double Median3(double a, double b, double c)
{
    if (a > b) {
        double t = a;
        a = b;
        b = t;
    }
    if (b > c)
        b = c;
    return a > b ? a : b;
}

/* The route's length in metres from the text file of all its points, which Routino writes
 * into the working folder: the sum of its segment distances (km, three decimals), or -1. The
 * linked-list outputs are not used: in the packaged 3.3.3 they end in a NULL name here. */
static double Length(Routino_Database* db, Routino_Profile* profile, Routino_Translation* tr,
                     const double* pair)
{
    Routino_Waypoint* w[2];
    w[0] = Routino_FindWaypoint(db, profile, pair[0], pair[1]);
    w[1] = Routino_FindWaypoint(db, profile, pair[2], pair[3]);
    int found = w[0] && w[1];
    remove("quickest-all.txt");
    if (found) {
        Routino_CalculateRoute(db, profile, tr, w, 2,
                               ROUTINO_ROUTE_QUICKEST | ROUTINO_ROUTE_FILE_TEXT_ALL, NULL);
        found = Routino_errno == ROUTINO_ERROR_NONE;
    }
    free(w[0]);
    free(w[1]);
    if (!found)
        return -1;
    FILE* f = fopen("quickest-all.txt", "r");
    if (!f)
        return -1;
    char line[512];
    double km = 0;
    while (fgets(line, sizeof line, f)) {
        double lat, lon, segment; /* node and point type between them */
        if (line[0] != '#' && sscanf(line, "%lf %lf %*s %*s %lf", &lat, &lon, &segment) == 3)
            km += segment;
    }
    fclose(f);
    remove("quickest-all.txt");
    return km * 1000.0;
}

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: routino_peer DIR PREFIX PROFILES TRANSLATIONS PAIRS\n");
        return 2;
    }
    if (Routino_CheckAPIVersion() != ROUTINO_ERROR_NONE) {
        fprintf(stderr, "routino_peer: library API %d, header API %d\n", Routino_APIVersion,
                ROUTINO_API_VERSION);
        return 1;
    }
    if (Routino_ParseXMLProfiles(argv[3]) || Routino_ParseXMLTranslations(argv[4])) {
        fprintf(stderr, "routino_peer: cannot load the XML files (error %d)\n", Routino_errno);
        return 1;
    }
    Routino_Profile* profile = Routino_GetProfile("motorcar");
    Routino_Translation* tr = Routino_GetTranslation("en");
    Routino_Database* db = Routino_LoadDatabase(argv[1], argv[2][0] ? argv[2] : NULL);
    if (!db) {
        fprintf(stderr, "routino_peer: cannot load the database (error %d)\n", Routino_errno);
        return 1;
    }
    if (!profile || !tr || Routino_ValidateProfile(db, profile) != ROUTINO_ERROR_NONE) {
        fprintf(stderr, "routino_peer: no usable motorcar profile (error %d)\n", Routino_errno);
        return 1;
    }
    FILE* f = fopen(argv[5], "r");
    if (!f) {
        perror(argv[5]);
        return 1;
    }
    double pair[4];
    int index = 0;
    while (fscanf(f, "%lf %lf %lf %lf", &pair[0], &pair[1], &pair[2], &pair[3]) == 4) {
        /* The length first: the same route again, untimed, which also warms the caches as
         * our side's first, untimed plan of the pair does. */
        double length = Length(db, profile, tr, pair);
        double calc[ROUNDS], whole[ROUNDS];
        int found = length >= 0;
        for (int r = 0; r < ROUNDS; r++) {
            double t0 = Now();
            Routino_Waypoint* w[2];
            w[0] = Routino_FindWaypoint(db, profile, pair[0], pair[1]);
            w[1] = Routino_FindWaypoint(db, profile, pair[2], pair[3]);
            double t1 = Now();
            /* The route alone: with no list asked for, the result is NULL either way. */
            if (w[0] && w[1])
                Routino_CalculateRoute(db, profile, tr, w, 2, ROUTINO_ROUTE_QUICKEST, NULL);
            double t2 = Now();
            found = found && w[0] && w[1] && Routino_errno == ROUTINO_ERROR_NONE;
            free(w[0]);
            free(w[1]);
            calc[r] = t2 - t1;
            whole[r] = t2 - t0;
        }
        if (!found)
            printf("%d -1 -1 -1\n", index++);
        else
            printf("%d %.1f %.1f %.0f\n", index++, Median3(calc[0], calc[1], calc[2]),
                   Median3(whole[0], whole[1], whole[2]), length);
    }
    fclose(f);
    Routino_UnloadDatabase(db);
    Routino_FreeXMLProfiles();
    Routino_FreeXMLTranslations();
    return 0;
}
