# The scaling rows of one benchmark run: t(2n) / t(n) for each shape.
# Called by bench/report.py with data=FILE, shapes=COUNT, out=PNG.
set terminal pngcairo size 960,560 font "sans,10"
set output out
set title "HTMLEncode: time at 2n divided by time at n"
set xlabel "n (units)"
set ylabel "t(2n) / t(n)"
set logscale x 2
set format x "2^{%L}"
set yrange [0:3]
set key outside right top
set grid ytics
plot for [i=2:shapes+1] data using 1:i with linespoints title columnheader(i), \
     2.0 with lines dashtype 2 linecolor rgb "#808080" title "linear", \
     2.3 with lines dashtype 3 linecolor rgb "#c00000" title "limit 2.3"
