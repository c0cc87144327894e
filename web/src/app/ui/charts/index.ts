export { ActivityChart, type ActivityChartProps, type ChartSeries, chartColours } from "./ActivityChart";
export { amountValue, type Cell, compareCells, isEmptyCell, sortByCells } from "./compare";
export { CHART_CSV_NAME, type ChartTable, csvCell, downloadCsv, tableCsv } from "./csv";
export { axisDay, chartDayTime, chartTicks, chartValue, tooltipDay } from "./format";
export { SidePanel, type SidePanelProps } from "./SidePanel";
export { SortableList, type SortableListProps, type SortOrder } from "./SortableList";
export { nodeText, SortableTable } from "./SortableTable";
export { ShareBar, StaffChartCard, type StaffChartCardProps } from "./StaffChartCard";
